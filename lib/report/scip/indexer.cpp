// A document is its module's definition occurrences (from the cached sites), its reference
// occurrences (references.cpp), one symbol information per global definition and one for
// the module. Local symbols are renumbered per document in order of first appearance, after
// the occurrences are sorted by range, so the numbers do not depend on the walk's order.

#include "lib/report/scip/indexer.h"

#include "lib/alt/answers/answers.h"
#include "lib/binding/bindings.h"
#include "lib/report/lookup/module_name.h"
#include "lib/report/scip/references.h"
#include "lib/state/ad_hoc_queries.h"
#include "python_model/docstring.h"
#include "python_parser/parser.h"
#include "python_parser/visitor.h"
#include "types/display.h"
#include "util/check.h"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>

namespace torvane::report::scip {

namespace {

// SCIP `SymbolInformation.Kind` values.
int32_t scip_kind(SiteKind kind) {
  // There is no default case, so a kind added to SiteKind and not listed here falls out of the
  // switch into the unreachable check below.
  switch (kind) {
  case SiteKind::Class:
    return 7;
  case SiteKind::Function:
    return 17;
  case SiteKind::Method:
    return 26;
  case SiteKind::Parameter:
    return 37;
  case SiteKind::TypeParameter:
    return 58;
  case SiteKind::Variable:
    return 61;
  case SiteKind::Field:
    return 15;
  }
  TORVANE_UNREACHABLE("bad site kind");
}
// Kept apart from scip_kind because a module has no Site: document() builds its symbol information
// by hand.
constexpr int32_t kScipKindModule = 29;

// The cleaned docstring of the string statement at `range`; none when it is blank.
std::optional<std::string> cleaned_docstring(const Module &module, py::TextRange range) {
  // The blank test looks at the normalized literal, since the source text of an empty docstring
  // still holds its quotes and would not look blank. Docstring::clean then gets the source text,
  // not the normalized copy.
  std::string_view text = module.code_at(range);
  std::string stripped = normalize_literal(text);
  if (stripped.find_first_not_of(" \t\r\n\f\v") == std::string::npos) return std::nullopt;
  return Docstring::clean(text);
}

// A symbol information about to be encoded.
struct SymbolInfo {
  // `symbol` is the complete symbol text, and document() later sorts and deduplicates on it.
  // `relationships` holds the complete symbols this one implements, already sorted and without
  // repeats when document() fills it in.
  std::string symbol;
  std::vector<std::string> documentation;
  std::vector<std::string> relationships;
  int32_t kind = 0;
  std::string display_name;
  std::optional<std::string> signature;
};

// The numbers are the field numbers of SCIP's SymbolInformation message, so they are wire format
// and must not be renumbered. Documentation and relationships are repeated fields: one entry is
// written per element, and none when the vector is empty.
ProtoWriter encode_symbol(const SymbolInfo &s) {
  ProtoWriter w;
  w.text_field(1, s.symbol);
  for (const std::string &d : s.documentation) w.repeated_text_field(3, d);
  for (const std::string &r : s.relationships) {
    ProtoWriter rel;
    rel.text_field(1, r);
    // Field 3 of a Relationship is its implementation flag, which fits both uses here: a class to
    // its base and a method to what it overrides.
    rel.bool_field(3, true);
    w.message_field(4, rel);
  }
  w.uint_field(5, static_cast<uint64_t>(s.kind));
  w.text_field(6, s.display_name);
  // SCIP models a signature as a nested Document, so 4 and 5 are that message's language and text
  // fields. document() writes the language of the outer document under the same number 4.
  if (s.signature) {
    ProtoWriter sig;
    sig.text_field(4, "python");
    sig.text_field(5, *s.signature);
    w.message_field(7, sig);
  }
  return w;
}

// Markdown form of a signature for the documentation list. The bare text also goes out separately
// through SymbolInfo::signature.
std::string code_block(std::string_view signature) {
  return fmt::format("```python\n{}\n```", signature);
}

} // namespace

// Compares whole path components, not characters: `/a/bc` does not start with `/a/b`, though the
// strings would say so. An empty prefix has no components and therefore matches every path.
bool path_starts_with(const std::filesystem::path &path, const std::filesystem::path &prefix) {
  auto p = path.begin();
  for (auto q = prefix.begin(); q != prefix.end(); ++q, ++p) {
    // A prefix written with a trailing slash ends in an empty component: `/a/b/` iterates as `/`,
    // `a`, `b` and an empty one. It has to be accepted before `p` is examined, or `/a/b/c.py`
    // would fail by comparing `c.py` with the empty component.
    if (q->empty() && std::next(q) == prefix.end()) return true;
    if (p == path.end() || *p != *q) return false;
  }
  return true;
}

std::vector<int32_t> to_scip_range(const Module &module, py::TextRange range) {
  const LinedBuffer &buffer = module.lined_buffer();
  const Notebook *notebook = module.notebook();
  LspPosition start = buffer.to_lsp_position(range.start, notebook);
  LspPosition end = buffer.to_lsp_position(range.end, notebook);
  uint32_t end_line = end.line;
  if (notebook) {
    auto a = buffer.to_cell_for_lsp(range.start, notebook);
    auto b = buffer.to_cell_for_lsp(range.end, notebook);
    if (a && b && *a != *b) end_line = start.line + 1;
  }
  if (start.line == end_line) {
    return {static_cast<int32_t>(start.line), static_cast<int32_t>(start.character),
            static_cast<int32_t>(end.character)};
  }
  return {static_cast<int32_t>(start.line), static_cast<int32_t>(start.character),
          static_cast<int32_t>(end_line), static_cast<int32_t>(end.character)};
}

// The transaction is kept as a plain pointer and not owned, so it has to outlive the indexer.
Indexer::Indexer(Package project_package, Package stdlib_package, std::filesystem::path working_dir,
                 Transaction &transaction)
    : project_package_(std::move(project_package)), stdlib_package_(std::move(stdlib_package)),
      working_dir_(std::move(working_dir)), transaction_(&transaction) {}

// Returns the sites of a module, collecting them on the first request for its path. The lock
// covers only finding the slot; collection happens under the slot's own once flag, so workers
// asking for other modules are not held up by a parse. Callers get a reference into the cache, not
// a copy.
const Definitions &Indexer::definitions(const Module &module, SysInfo sys_info) {
  Cached *cached;
  {
    auto cache = cache_.lock();
    // Slots are held by unique_ptr so that a Cached keeps its address when the map grows. That
    // lets the pointer be used after the lock is released.
    std::unique_ptr<Cached> &slot = (*cache)[module.path()];
    if (!slot) slot = std::make_unique<Cached>();
    cached = slot.get();
  }
  // A module imported by every document (builtins first) would otherwise be parsed by every
  // worker at once.
  std::call_once(cached->once, [&] {
    Handle handle(ModuleNameWithKind{module.name()}, module.path(), sys_info);
    std::shared_ptr<const py::Parsed> ast = transaction_->get_ast(handle);
    // The tree may no longer be held by the transaction, or never have been; then it comes from
    // the indexer's own trees. document() falls back in the same way, and the two have to agree,
    // because sites are matched to tree nodes by exact range.
    if (!ast) ast = trees_.parsed(module);
    cached->definitions = collect_definitions(
        ast->module, module_prefix(module_name(handle, module).as_str()), module.contents());
  });
  return *cached->definitions;
}

// Gives a module the name its symbols are built from. A module that already has one keeps it; for
// `__unknown__` the file's path is tried against a series of roots, and the first that yields a
// valid name wins. definitions() and document() both go through here, so descriptors and the
// module symbol share one name.
ModuleName Indexer::module_name(const Handle &handle, const Module &module) const {
  if (module.name().as_str() != "__unknown__") return module.name();
  const std::filesystem::path &file = module.path().as_path();
  auto relative_name = [&](const std::filesystem::path &root) -> std::optional<ModuleName> {
    if (!path_starts_with(file, root)) return std::nullopt;
    auto made = ModuleName::from_relative_path_with_extra_extensions(file.lexically_relative(root));
    // A file under the root can still have a relative path that makes no module name. That counts
    // as no match, and the next root is tried.
    if (!made.ok()) return std::nullopt;
    return std::move(made).value();
  };
  if (std::optional<ArcConfigFile> config = transaction_->get_config(handle)) {
    const ConfigFile &c = **config;
    // Order matters when roots overlap: with both `/w` and `/w/src` listed, `/w/src/a.py` is named
    // after whichever comes first. Roots from the arguments go before the configured ones.
    for (const auto *roots : {&c.search_path_from_args, &c.search_path}) {
      for (const std::filesystem::path &root : *roots) {
        if (auto n = relative_name(root)) return *n;
      }
    }
    // The import root counts only while the search path heuristics are enabled, and only after the
    // explicit search paths have failed.
    if (c.import_root && !c.disable_search_path_heuristics) {
      if (auto n = relative_name(*c.import_root)) return *n;
    }
  }
  if (auto n = relative_name(working_dir_)) return *n;
  // A name of its own, or the symbols of two such files would be one.
  return ModuleName::from_string(report_module_name(module.name(), module.path(), working_dir_));
}

// Picks the package a module's symbols belong to. The result may refer to `external`, which the
// caller supplies as storage, so that object must stay alive as long as the returned reference is
// used. It is written only when the module turns out to be external.
const Package &Indexer::package(const Module &module, Package &external) const {
  const ModulePath path = module.path();
  auto make_external = [&]() -> const Package & {
    external = Package(module.name().first_component(), "");
    return external;
  };
  switch (path.kind()) {
  case ModulePathKind::BundledTypeshed:
    return stdlib_package_;
  case ModulePathKind::BundledTypeshedThirdParty:
  case ModulePathKind::BundledThirdParty:
    return make_external();
  case ModulePathKind::FileSystem:
  case ModulePathKind::Namespace:
  case ModulePathKind::Memory: {
    const std::filesystem::path &p = path.as_path();
    std::string text = p.string();
    // Only an absolute path can be external here; a relative or empty one counts as part of the
    // project. With working directory `/work/app`, the file `/work/app/m.py` is the project's,
    // while `/work/app2/m.py` and `/usr/lib/x/y.py` get a package named after the first component
    // of their module name.
    if (!text.empty() && text.front() == '/' && !path_starts_with(p, working_dir_)) {
      return make_external();
    }
    return project_package_;
  }
  }
  TORVANE_UNREACHABLE("bad module path kind");
}

// Turns an identifier's range in some module into the symbol recorded there. The range has to
// equal the defining identifier's exactly; one that merely overlaps finds nothing. A global comes
// back as complete symbol text with its package, a local as its number within the module.
std::optional<SiteLookup> Indexer::site_at(const Handle &document, const Module &module,
                                           py::TextRange range, Seen &seen) {
  // `seen` belongs to one document's run, so repeated lookups in the same module skip the shared
  // cache and its lock. A new entry starts as null, which is what triggers the fetch.
  const Definitions *&defs = seen[module.path()];
  if (!defs) defs = &definitions(module, document.sys_info());
  auto it = defs->find(range_key(range));
  if (it == defs->end()) return std::nullopt;
  const Site &site = it->second;
  if (!site.symbol.is_global()) {
    // A local's number means something only inside its own module. Let through from another file,
    // it would be taken for an unrelated local of this document.
    if (module.path() != document.path()) return std::nullopt;
    return SiteLookup{site.symbol, site.kind};
  }
  Package external;
  return SiteLookup{SiteSymbol::global(global_symbol(package(module, external), site.symbol.text)),
                    site.kind};
}

std::optional<SiteSymbol> Indexer::resolve(const Handle &document, const DefinitionItem &item,
                                           Seen &seen) {
  // Modules have no defining identifier and so no site. They are recognized by kind, or as a
  // variable with an empty range whose symbol kind is Module, and get the module symbol directly
  // instead of going through site_at.
  const bool module_kind = item.kind == DefinitionKind::Module ||
                           ((item.kind == DefinitionKind::Variable ||
                             item.kind == DefinitionKind::VariableOrAttribute) &&
                            item.range.is_empty() && item.symbol_kind == SymbolKind::Module);
  if (module_kind) {
    Package external;
    return SiteSymbol::global(global_symbol(package(item.module, external),
                                            module_descriptors(item.module.name().as_str())));
  }
  std::optional<SiteLookup> site = site_at(document, item.module, item.range, seen);
  if (!site) return std::nullopt;
  return site->symbol;
}

namespace {

// Each method (other than a dunder) implements the member of the same name that it
// overrides, when that member is a function or method with a symbol.
void method_relationships(Indexer &indexer, const Handle &handle, const Module &module,
                          const Definitions &defs,
                          const std::vector<const py::StmtClassDef *> &classes,
                          const DefinitionLookup &lookup, Indexer::Seen &seen,
                          std::unordered_map<uint64_t, std::vector<std::string>> &out) {
  // Dereferenced without a test: the caller must have made sure that the lookup has answers, as
  // class_relationships does by returning early.
  const binding::Bindings &bindings = *lookup.answers()->bindings;
  AdHocQueries queries(indexer.transaction(), handle);
  for (const auto &[key, site] : defs) {
    if (site.kind != SiteKind::Method || site.role != SiteRole::Definition) continue;
    const py::TextRange range = to_range(key);
    const std::string_view name = module.code_at(range);
    // Only the prefix is tested, so `__init__` and a private `__helper` are both passed over.
    if (name.starts_with("__")) continue;
    // The innermost class statement around the method.
    const py::StmtClassDef *owner = nullptr;
    // Class ranges nest, so among those containing the method the one that starts last is the
    // innermost. With classes at 10 to 100 and 40 to 80, a method name at 50 belongs to the
    // second.
    for (const py::StmtClassDef *c : classes) {
      if (c->range.start <= range.start && range.end <= c->range.end &&
          (!owner || owner->range.start <= c->range.start)) {
        owner = c;
      }
    }
    if (!owner) continue;
    auto idx = bindings.find_key(binding::Key::definition(owner->name.range));
    if (!idx) continue;
    std::optional<Type> ty = lookup.answers()->answers->get_type_at(*idx);
    // The name may be bound to something other than a class definition, and then there is no class
    // to ask for an overridden member.
    if (!ty || !ty->is(TypeKind::ClassDef)) continue;
    const Class cls(ty->shared_record<TypeKind::ClassDef>());
    auto member = queries.overridden_member("scip_relationships", cls, name);
    // Both layers must hold a value: the query has to give a result, and that result has to name a
    // member.
    if (!member || !*member) continue;
    std::optional<SiteLookup> target =
        indexer.site_at(handle, (*member)->first, (*member)->second, seen);
    if (!target || !target->symbol.is_global()) continue;
    if (target->kind != SiteKind::Function && target->kind != SiteKind::Method) continue;
    // The identifier's range packed into one key, start in the high half and end in the low half:
    // 5 to 8 becomes 0x0000000500000008. class_relationships and document() pack it the same way,
    // and the entries are found only while all three agree.
    out[(uint64_t{range.start} << 32) | range.end].push_back(target->symbol.text);
  }
}

// The relationships of a document's classes and methods: each class implements its direct
// bases, each method what it overrides.
std::unordered_map<uint64_t, std::vector<std::string>>
class_relationships(Indexer &indexer, const Handle &handle, const Module &module,
                    const Definitions &defs, const py::ModModule &tree, Indexer::Seen &seen) {
  std::unordered_map<uint64_t, std::vector<std::string>> out;
  DefinitionLookup lookup(indexer.transaction(), handle, &indexer.trees());
  // Without answers there are no types to ask, so the document is still written, only without
  // relationships.
  if (!lookup.answers()) return out;
  std::vector<const py::StmtClassDef *> classes;
  // Bodies wait on an explicit stack instead of recursive calls. The order in which classes are
  // gathered does not matter: owners are chosen by range, and document() sorts the results. Should
  // a class be gathered twice, the repeated symbols are dropped there too.
  std::vector<const py::NodeList<py::Stmt> *> stack{&tree.body};
  while (!stack.empty()) {
    const py::NodeList<py::Stmt> *body = stack.back();
    stack.pop_back();
    for (const py::Stmt &s : *body) {
      if (const auto *c = s.dyn<py::StmtClassDef>()) classes.push_back(c);
      py::recurse_child_stmts(s, [&](const py::Stmt &child) {
        if (const auto *c = child.dyn<py::StmtClassDef>()) classes.push_back(c);
      });
      if (const auto *c = s.dyn<py::StmtClassDef>()) stack.push_back(&c->body);
      if (const auto *f = s.dyn<py::StmtFunctionDef>()) stack.push_back(&f->body);
    }
  }
  // The bases are the class's own answer, not the expressions it lists: a base named through
  // an alias links to the class, and the special forms (`Generic[T]`, `Protocol`) to nothing.
  const binding::Bindings &bindings = *lookup.answers()->bindings;
  AdHocQueries queries(indexer.transaction(), handle);
  for (const py::StmtClassDef *c : classes) {
    auto site = defs.find(range_key(c->name.range));
    // A class without an argument list names no bases, and a class statement that is not the
    // symbol's definition gets no symbol information to attach relationships to.
    if (site == defs.end() || site->second.role != SiteRole::Definition || !c->arguments) continue;
    auto idx = bindings.find_key(binding::Key::definition(c->name.range));
    if (!idx) continue;
    std::optional<Type> ty = lookup.answers()->answers->get_type_at(*idx);
    if (!ty || !ty->is(TypeKind::ClassDef)) continue;
    const Class cls(ty->shared_record<TypeKind::ClassDef>());
    auto bases = queries.base_classes("scip_relationships", cls);
    if (!bases) continue;
    for (const auto &[base_module, base_range] : *bases) {
      std::optional<SiteLookup> target = indexer.site_at(handle, base_module, base_range, seen);
      if (!target || !target->symbol.is_global()) continue;
      uint64_t k = (uint64_t{c->name.range.start} << 32) | c->name.range.end;
      out[k].push_back(target->symbol.text);
    }
  }
  // Methods share the map with classes without colliding, since each key is the range of a
  // different name in the source.
  method_relationships(indexer, handle, module, defs, classes, lookup, seen, out);
  return out;
}

// The displayed return type the checker inferred for the function named at `name`: an async
// function's is what awaiting its coroutine gives.
std::optional<std::string> inferred_return(Transaction &transaction, const Handle &handle,
                                           const DefinitionLookup &lookup, py::TextRange name,
                                           bool is_async) {
  if (!lookup.answers()) return std::nullopt;
  const binding::Bindings &b = *lookup.answers()->bindings;
  auto idx = b.find_key(binding::Key::range_key(binding::KeyKind::ReturnType, name));
  if (!idx) return std::nullopt;
  std::optional<Type> ret = lookup.answers()->answers->get_type_at(*idx);
  if (!ret) return std::nullopt;
  if (is_async) {
    if (auto parts = AdHocQueries(transaction, handle).coroutine_parts("scip_coroutine", *ret)) {
      // The third part is the return type in `Coroutine[Yield, Send, Return]`, so `Coroutine[Any,
      // Any, int]` is shown as `int`. When the type does not split into such parts, it is
      // displayed unchanged.
      ret = (*parts)[2];
    }
  }
  return display_string(*ret);
}

} // namespace

// Encodes one module in stages: symbol informations and pending occurrences from the sites, then
// the references, then sorting and local numbering, and only then the writing. Numbering has to
// wait until definitions and references are merged and sorted. The module must already be loaded,
// or the check fails.
ProtoWriter Indexer::document(const Handle &handle, const std::string &relative_path) {
  std::shared_ptr<const Load> load = transaction_->get_load(handle);
  TORVANE_CHECK(load != nullptr, "a checked module has module info");
  const Module &module = load->module;
  const ModuleName name = module_name(handle, module);
  const std::string module_symbol =
      global_symbol(project_package_, module_descriptors(name.as_str()));

  std::vector<SymbolInfo> symbols;
  {
    SymbolInfo info;
    std::string display = fmt::format("{}", name);
    info.documentation.push_back(fmt::format("(module) {}", display));
    std::shared_ptr<const Exports> exports = transaction_->get_exports_data(handle);
    if (exports && exports->docstring_range()) {
      if (auto doc = cleaned_docstring(module, *exports->docstring_range())) {
        info.documentation.push_back(std::move(*doc));
      }
    }
    info.symbol = module_symbol;
    info.kind = kScipKindModule;
    info.display_name = display;
    symbols.push_back(std::move(info));
  }

  Seen seen;
  const Definitions *defs = &definitions(module, handle.sys_info());
  // Entering the document's own module up front lets site_at find it without going back to the
  // shared cache.
  seen.emplace(module.path(), defs);
  // The tree the definitions were collected from: the run's, or the one parsed for them.
  std::shared_ptr<const py::Parsed> ast = transaction_->get_ast(handle);
  if (!ast) ast = trees_.parsed(module);
  // A plain pointer into `ast`, which has to stay in scope until the references have been walked.
  const py::ModModule *tree = &ast->module;
  auto relationships = class_relationships(*this, handle, module, *defs, *tree, seen);
  DefinitionLookup lookup(*transaction_, handle, &trees_);

  std::vector<PendingOccurrence> pending;
  for (const auto &[key, site] : *defs) {
    PendingOccurrence occ;
    occ.range = to_range(key);
    switch (site.role) {
    case SiteRole::Definition:
      occ.roles = kRoleDefinition;
      // Only a definition carries an enclosing range; for the other roles it stays empty.
      if (site.enclosing) occ.enclosing_range = to_scip_range(module, *site.enclosing);
      break;
    case SiteRole::Redefinition:
      occ.roles = kRoleWriteAccess;
      break;
    case SiteRole::Declaration:
      occ.roles = 0;
      break;
    }
    // A local keeps its module number for now. Its final text depends on the sorted order, which
    // is not known yet.
    occ.symbol = site.symbol.is_global()
                     ? SiteSymbol::global(global_symbol(project_package_, site.symbol.text))
                     : site.symbol;
    // Redefinitions, declarations and locals produce occurrences but no symbol information.
    if (site.role == SiteRole::Definition && site.symbol.is_global()) {
      SymbolInfo info;
      info.symbol = occ.symbol.text;
      info.display_name = std::string(module.code_at(occ.range));
      info.kind = scip_kind(site.kind);
      const std::string &n = info.display_name;
      std::optional<py::TextRange> doc;
      // Variables and fields without a recorded detail show the checker's type, as in `x: int`:
      // first the binding's own answer, then the type at the name's position, and the bare name if
      // neither exists. Other kinds without a detail get no signature.
      if (!site.detail) {
        if (site.kind == SiteKind::Variable || site.kind == SiteKind::Field) {
          std::optional<Type> type;
          if (lookup.answers()) {
            const binding::Bindings &b = *lookup.answers()->bindings;
            binding::Key k = binding::Key::definition(occ.range);
            if (auto idx = b.find_key(k)) {
              type = lookup.answers()->answers->get_type_at(*idx);
            }
          }
          if (!type) type = lookup.type_at(occ.range);
          info.signature = type ? fmt::format("{}: {}", n, display_string(*type)) : n;
        }
      } else if (const auto *c = std::get_if<DetailClass>(&*site.detail)) {
        info.signature = c->signature;
        doc = c->docstring;
      } else if (const auto *a = std::get_if<DetailAnnotation>(&*site.detail)) {
        info.signature = fmt::format("{}: {}", n, a->annotation);
      } else if (const auto *f = std::get_if<DetailFunction>(&*site.detail)) {
        std::optional<std::string> returns = f->returns;
        // A return type recorded with the site wins, and the checker is asked only when there is
        // none. A signature of `def f(a)` with return type `int` becomes `def f(a) -> int:`, and
        // `def f(a):` when no type is found at all.
        if (!returns)
          returns = inferred_return(*transaction_, handle, lookup, occ.range, f->is_async);
        info.signature = returns ? fmt::format("{} -> {}:", f->signature, *returns)
                                 : fmt::format("{}:", f->signature);
        doc = f->docstring;
      }
      if (info.signature) info.documentation.push_back(code_block(*info.signature));
      if (doc) {
        if (auto cleaned = cleaned_docstring(module, *doc)) {
          info.documentation.push_back(std::move(*cleaned));
        }
      }
      uint64_t k = (uint64_t{occ.range.start} << 32) | occ.range.end;
      if (auto it = relationships.find(k); it != relationships.end()) {
        // The entry can be moved out because site keys are unique, so no later site asks for it.
        // Sorting comes before unique, which removes only adjacent repeats, and also makes the
        // output independent of the order of the class walk.
        std::vector<std::string> rel = std::move(it->second);
        relationships.erase(it);
        std::sort(rel.begin(), rel.end());
        rel.erase(std::unique(rel.begin(), rel.end()), rel.end());
        info.relationships = std::move(rel);
      }
      symbols.push_back(std::move(info));
    }
    pending.push_back(std::move(occ));
  }

  References references(*this, handle, module, *defs, seen);
  for (const py::Stmt &s : tree->body) references.visit_stmt(s);
  references.visit_type_comments();
  std::vector<PendingOccurrence> refs = references.take();
  pending.insert(pending.end(), std::make_move_iterator(refs.begin()),
                 std::make_move_iterator(refs.end()));
  // Stable, so at an equal range the definitions, which were added first, stay ahead of the
  // references. Local numbers are handed out in exactly this order.
  std::stable_sort(
      pending.begin(), pending.end(), [](const PendingOccurrence &a, const PendingOccurrence &b) {
        return std::pair(a.range.start, a.range.end) < std::pair(b.range.start, b.range.end);
      });

  struct Occurrence {
    // Source offsets are kept beside the converted range because the sort below orders by them,
    // while only the converted form is written.
    py::TextRange range;
    std::vector<int32_t> scip_range;
    std::string symbol;
    int32_t roles;
    std::vector<int32_t> enclosing;
  };
  std::unordered_map<uint32_t, uint32_t> local_numbers;
  std::vector<Occurrence> occurrences;
  occurrences.reserve(pending.size());
  for (PendingOccurrence &p : pending) {
    std::string symbol;
    if (p.symbol.is_global()) {
      symbol = std::move(p.symbol.text);
    } else {
      // The map's size is read before the insertion, so the first local gets 0, and emplace leaves
      // an existing number alone. Module numbers 7, 3, 7 become `local 0`, `local 1`, `local 0`.
      auto [it, inserted] =
          local_numbers.emplace(p.symbol.local, static_cast<uint32_t>(local_numbers.size()));
      symbol = fmt::format("local {}", it->second);
    }
    occurrences.push_back(Occurrence{p.range, to_scip_range(module, p.range), std::move(symbol),
                                     p.roles, std::move(p.enclosing_range)});
  }
  // The ranges are already in order, so this only arranges occurrences sharing one range by symbol
  // text. Locals have their numbers by now, and moving them no longer changes anything.
  std::stable_sort(occurrences.begin(), occurrences.end(),
                   [](const Occurrence &a, const Occurrence &b) {
                     return std::tie(a.range.start, a.range.end, a.symbol) <
                            std::tie(b.range.start, b.range.end, b.symbol);
                   });
  std::stable_sort(symbols.begin(), symbols.end(),
                   [](const SymbolInfo &a, const SymbolInfo &b) { return a.symbol < b.symbol; });
  // One information per symbol survives. The sort was stable, so it is the one added first: the
  // module's own entry, or else the definition earliest in the source.
  symbols.erase(
      std::unique(symbols.begin(), symbols.end(),
                  [](const SymbolInfo &a, const SymbolInfo &b) { return a.symbol == b.symbol; }),
      symbols.end());

  ProtoWriter doc;
  doc.text_field(4, "python");
  doc.text_field(1, relative_path);
  auto write_occurrence = [&](const std::vector<int32_t> &range, std::string_view symbol,
                              int32_t roles, const std::vector<int32_t> &enclosing) {
    ProtoWriter o;
    o.packed_int32_field(1, range);
    o.text_field(2, symbol);
    // Widening through int64_t sign-extends the value, which is how protobuf encodes a negative
    // int32 as a varint.
    o.uint_field(3, static_cast<uint64_t>(static_cast<int64_t>(roles)));
    o.packed_int32_field(7, enclosing);
    doc.message_field(2, o);
  };
  write_occurrence({0, 0, 0}, module_symbol, kRoleDefinition, {});
  for (const Occurrence &o : occurrences) {
    write_occurrence(o.scip_range, o.symbol, o.roles, o.enclosing);
  }
  for (const SymbolInfo &s : symbols) doc.message_field(3, encode_symbol(s));
  // `text` stays empty; positions count UTF-16 code units from the line start.
  doc.uint_field(6, 2);
  return doc;
}

} // namespace torvane::report::scip
