// Definition lookup: where the thing at a position is defined. `find_definition` recognises
// strings that name something (a `setattr` attribute, an `__all__` entry, a dotted module
// name), classifies the identifier at the position and dispatches on its context to the
// name, import, attribute and keyword-argument lookups; without an identifier it tries the
// `None` literal, TypedDict keys and operators. Every lookup passes the caller's
// `FindPreference` on unchanged.

#include "lib/binding/bindings.h"
#include "lib/state/lsp/fastapi_endpoint_support.h"
#include "lib/state/lsp/ide.h"
#include "lib/state/lsp/internal/queries.h"
#include "python_model/ast.h"

#include <fmt/format.h>

namespace torvane::ide {

using binding::Key;
using R = EmptyResponseReason::Kind;

// The table is indexed by the numeric value of `kind`, so its entries must stay in the order of
// the `Kind` enumerators, and a new kind needs its name at the matching place. A non-empty `text`
// is appended after a colon, as in "None literal not found: None".
std::string EmptyResponseReason::describe() const {
  static constexpr std::string_view kNames[] = {
      "name use not found",
      "name definition not found",
      "attribute or TypedDict key not found",
      "keyword argument not found",
      "imported module not found",
      "imported name not found",
      "global or nonlocal name not found",
      "function definition not found",
      "unsupported position",
      "None literal not found",
      "no syntax tree",
      "module not loaded",
      "no answers",
      "import not resolved",
      "no recorded type",
  };
  std::string_view name = kNames[static_cast<size_t>(kind)];
  return text.empty() ? std::string(name) : fmt::format("{}: {}", name, text);
}

// Attribute and module metadata answer with a fixed symbol kind whatever `symbol_kind` holds. The
// two variable kinds hand on the stored value, which may be empty, so callers must handle an empty
// result.
std::optional<SymbolKind> DefinitionMetadata::shown_kind() const {
  switch (kind) {
  case Kind::Attribute:
    return SymbolKind::Attribute;
  case Kind::Module:
    return SymbolKind::Module;
  case Kind::Variable:
  case Kind::VariableOrAttribute:
    return symbol_kind;
  }
  TORVANE_UNREACHABLE("bad definition metadata");
}

// Folds three failures into one null: no answers object, no `answers` in it, or no `bindings` in
// it. After one null check a caller may dereference both members without testing them again.
std::shared_ptr<const ModuleAnswers> module_answers(Transaction &t, const Handle &handle) {
  std::shared_ptr<const ModuleAnswers> answers = t.get_answers(handle);
  if (!answers || !answers->answers || !answers->bindings) return nullptr;
  return answers;
}

std::shared_ptr<const py::Parsed> module_ast(Transaction &t, const Handle &handle) {
  return t.get_ast(handle);
}

// The module is returned by value, so it stays usable after the shared `Load` is released here.
std::optional<Module> loaded_module(Transaction &t, const Handle &handle) {
  std::shared_ptr<const Load> load = t.get_load(handle);
  if (!load) return std::nullopt;
  return load->module;
}

// The handle takes its name and path from `module` but its `sys_info` from the asking handle, so
// the target is looked up under the same system settings as the file the request came from.
Handle handle_for_module(const Handle &asking, const Module &module) {
  return Handle(ModuleNameWithKind{module.name()}, module.path(), asking.sys_info());
}

std::shared_ptr<const py::Parsed> get_ast_or_parse_module(Transaction &t, const Handle &asking,
                                                          const Module &module) {
  // The held tree serves only when it is of this very text: a caller may hold another text of
  // the path (a record kept from an earlier solve, an editor buffer shown under the file's
  // path), whose ranges would not fit the held tree. A module's tree is of its held load's text.
  const Handle handle = handle_for_module(asking, module);
  // A held tree without a matching load is not used either: control then falls through to the
  // parse below. Equal modules are accepted first, which spares the comparison of the full texts.
  if (std::shared_ptr<const py::Parsed> ast = t.get_ast(handle)) {
    std::shared_ptr<const Load> load = t.get_load(handle);
    if (load && (load->module == module || load->module.contents() == module.contents())) {
      return ast;
    }
  }
  // The notebook test comes before the interface test, and anything that is neither is parsed as
  // plain Python.
  const py::SourceType source = module.notebook() != nullptr   ? py::SourceType::Ipynb
                                : module.path().is_interface() ? py::SourceType::Stub
                                                               : py::SourceType::Python;
  // The new tree is not stored in the transaction. It lives as long as the returned pointer, and
  // another call that finds no fitting tree parses again.
  return std::make_shared<const py::Parsed>(Ast::parse(module.contents(), source));
}

// Finds the first occurrence of `name` that stands as a whole word. ASCII letters, digits and
// underscore are word characters and any other byte is a boundary. For `foo` in `foobar foo`, the
// hit at 0 fails because `b` follows it, and the hit at 7 gives the range 7 to 10.
std::optional<TextRange> find_symbol_range_in_text(std::string_view text, std::string_view name) {
  // An empty name is found at any position by `find`, so without this test the result could be an
  // empty range that names nothing.
  if (name.empty()) return std::nullopt;
  auto word = [](unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  };
  size_t from = 0;
  while (true) {
    size_t at = text.find(name, from);
    if (at == std::string_view::npos) return std::nullopt;
    const size_t end = at + name.size();
    const bool left = at == 0 || !word(static_cast<unsigned char>(text[at - 1]));
    const bool right = end >= text.size() || !word(static_cast<unsigned char>(text[end]));
    if (left && right) {
      return TextRange{static_cast<uint32_t>(at), static_cast<uint32_t>(end)};
    }
    // Advances by one byte rather than by the length of the name, since occurrences may overlap.
    // With `a.a` in `xa.a.a`, the hit at 1 is rejected for the `x` before it, and the valid one at
    // 3 begins inside the rejected one.
    from = at + 1;
  }
}

namespace {

// Turns an export into a definition item. A reason passes through unchanged and "nothing" stays
// "nothing", so that the caller can supply a reason worded for its own kind of lookup, mostly
// through `one_or`.
MaybeFound<FindDefinitionItemWithDocstring> item_from_export(Transaction &t,
                                                             const MaybeFound<ExportResult> &found,
                                                             std::string_view name,
                                                             DefinitionMetadata::Kind kind) {
  if (const auto *reason = std::get_if<EmptyResponseReason>(&found)) return *reason;
  const auto *e = std::get_if<ExportResult>(&found);
  if (e == nullptr) return std::monostate{};
  // The range refers to the text of the export's own module, which may differ from the module
  // asked about, so the module must be loaded through `e->handle`.
  std::optional<Module> module = loaded_module(t, e->handle);
  if (!module) return EmptyResponseReason::of(R::ModuleNotLoaded);
  return FindDefinitionItemWithDocstring{DefinitionMetadata{kind, e->symbol_kind}, e->range,
                                         *module, e->docstring_range, std::string(name)};
}

// A definition list of one, or the reason; nothing becomes `reason`.
Found<DefinitionList> one_or(MaybeFound<FindDefinitionItemWithDocstring> found,
                             EmptyResponseReason reason) {
  if (auto *item = std::get_if<FindDefinitionItemWithDocstring>(&found)) {
    return DefinitionList{std::move(*item)};
  }
  // A reason from the lookup itself takes precedence over the one the caller passed.
  if (auto *r = std::get_if<EmptyResponseReason>(&found)) return *r;
  return reason;
}

// The definition itself (def, class, parameter and the other names being defined here).
Found<DefinitionList> self_item(Transaction &t, const Handle &handle,
                                const IdentifierWithContext &id, DefinitionMetadata metadata,
                                std::optional<TextRange> docstring) {
  // The answer is the identifier's own range, so a loaded module is enough: neither bindings nor
  // answers are consulted.
  std::optional<Module> module = loaded_module(t, handle);
  if (!module) return EmptyResponseReason::of(R::ModuleNotLoaded);
  return DefinitionList{
      FindDefinitionItemWithDocstring{metadata, id.range, *module, docstring, id.identifier}};
}

// The nodes run from the innermost outwards, so the first string literal met is the closest one
// around the position. The pointer leads into the syntax tree, which the caller must keep alive
// while using it.
const py::ExprStringLiteral *innermost_string(const std::vector<py::NodeRef> &nodes) {
  for (const py::NodeRef &n : nodes) {
    if (const auto *s = n.dyn<py::ExprStringLiteral>()) return s;
  }
  return nullptr;
}

// Step 3 of the lookup: a dotted module name written in a string.
std::optional<DefinitionList> module_in_string(Transaction &t, const Handle &handle,
                                               const py::ExprStringLiteral &literal,
                                               uint32_t offset, const FindPreference &pref) {
  const Module *module = nullptr;
  // `loaded` has to live until the function returns, because the `string_view` values taken with
  // `code_at` below are read through it.
  std::optional<Module> loaded = loaded_module(t, handle);
  if (!loaded) return std::nullopt;
  module = &*loaded;
  // Adjacent literals such as `"a" "b"` form one expression with several parts. Each part is
  // measured by itself, and the one whose content holds the offset decides the result.
  for (const py::StringLiteral &part : literal.value) {
    // The content excludes the prefix and quotes.
    std::string_view source = module->code_at(part.range);
    // Skips a prefix by searching for the first quote. For `r"os.path"` at 10 to 20, `open` is 1
    // and the quote length 1, so the content runs from 12 to 19.
    size_t open = source.find_first_of("'\"");
    if (open == std::string_view::npos) continue;
    const char quote = source[open];
    size_t quote_len = source.substr(open).starts_with(std::string(3, quote)) ? 3 : 1;
    const uint32_t content_start = part.range.start + static_cast<uint32_t>(open + quote_len);
    const uint32_t content_end =
        part.range.end >= quote_len ? part.range.end - static_cast<uint32_t>(quote_len) : 0;
    // The content range is half-open: a position on the opening or the closing quote is not in the
    // module name.
    if (offset < content_start || offset >= content_end) continue;
    std::string_view text = module->code_at(TextRange{content_start, content_end});
    // This is source text, not the decoded value. Refusing a backslash rules out escapes, so
    // positions in the text equal positions in the name. Spaces and slashes mark ordinary prose
    // and paths, which cannot be dotted module names.
    if (text.empty() || text.find_first_of(" \t\n/\\") != std::string_view::npos)
      return std::nullopt;
    // The reason for a failed lookup is dropped here on purpose of the return type: an empty
    // optional lets `find_definition` go on to its remaining steps.
    auto lookup = [&](std::string_view name) -> std::optional<DefinitionList> {
      MaybeFound<FindDefinitionItemWithDocstring> found =
          find_definition_for_imported_module(t, handle, ModuleName::from_str(name), pref);
      if (auto *item = std::get_if<FindDefinitionItemWithDocstring>(&found)) {
        return DefinitionList{std::move(*item)};
      }
      return std::nullopt;
    };
    // The full text has to resolve as a module before a prefix of it is offered. A string whose
    // first part alone names a module gives no result.
    if (!lookup(text)) return std::nullopt;
    // Cuts the name after the component under the cursor. In `a.b.c` with the cursor on `b`,
    // `before` is 2 and `dots` is 1, so the loop stops at the second dot, index 3, and looks up
    // `a.b`. On `c` no further dot is found and the whole text is used. A cursor on a dot belongs
    // to the component before it.
    const size_t before = offset - content_start;
    size_t dots = 0;
    for (size_t i = 0; i < before; ++i) dots += text[i] == '.';
    size_t at = 0;
    for (size_t seen = 0; at < text.size(); ++at) {
      if (text[at] != '.') continue;
      if (seen++ == dots) break;
    }
    if (at >= text.size()) return lookup(text);
    return lookup(text.substr(0, at));
  }
  return std::nullopt;
}

// Step 2.2: an entry of an explicit `__all__`.
std::optional<Found<DefinitionList>> dunder_all_entry(Transaction &t, const Handle &handle,
                                                      uint32_t offset, const FindPreference &pref) {
  // Lists that were not written out explicitly are left alone, since there is no entry in the
  // source to stand on.
  std::shared_ptr<const Exports> data = t.get_exports_data(handle);
  if (!data || !data->explicit_dunder_all_names()) return std::nullopt;
  for (const auto &entry : data->definitions().dunder_all) {
    if (!entry.range.contains_inclusive(offset) || entry.name.empty()) continue;
    std::string_view name = entry.name.view();
    // The entry is resolved like an import of that name from this very module, which follows a
    // re-exported name to where the lookup with this preference leads.
    if (std::optional<ExportResult> e =
            resolve_named_import(t, handle, handle.module(), name, pref)) {
      std::optional<Module> module = loaded_module(t, e->handle);
      if (!module) return std::nullopt;
      return Found<DefinitionList>(DefinitionList{FindDefinitionItemWithDocstring{
          DefinitionMetadata::variable_or_attribute(e->symbol_kind), e->range, *module,
          e->docstring_range, std::string(name)}});
    }
    // The `__all__` of a package may list a submodule that the package does not bind as a name. In
    // the `__init__` of `pkg`, an entry `sub` is therefore tried as the module `pkg.sub`.
    if (handle.path().is_init()) {
      MaybeFound<FindDefinitionItemWithDocstring> sub =
          find_definition_for_imported_module(t, handle, handle.module().append(name), pref);
      if (auto *item = std::get_if<FindDefinitionItemWithDocstring>(&sub)) {
        return Found<DefinitionList>(DefinitionList{std::move(*item)});
      }
    }
    // The first non-empty entry at the offset settles the matter, yet failure is an empty optional
    // and not a reason, so the string can still be tried as a module name.
    return std::nullopt;
  }
  return std::nullopt;
}

// Classes, modules and attributes do not count as callable here. In `find_definition` this means
// that a call through a class name, or through a variable holding a callable, still gets its
// targets from the callee's type.
bool is_callable_definition(const FindDefinitionItemWithDocstring &item) {
  return (item.metadata.kind == DefinitionMetadata::Kind::Variable ||
          item.metadata.kind == DefinitionMetadata::Kind::VariableOrAttribute) &&
         (item.metadata.symbol_kind == SymbolKind::Function ||
          item.metadata.symbol_kind == SymbolKind::Method);
}

// Finds the module for the component under the cursor in an import. The name is made absolute
// first, so relative imports and plain ones share the same path. The fallbacks run in a fixed
// order: the exact prefix, a name with a suffix, a directory, and last the reason.
Found<DefinitionList> imported_module_components(Transaction &t, const Handle &handle,
                                                 const IdentifierWithContext &id, uint32_t offset,
                                                 const FindPreference &pref) {
  const ModuleName resolved = resolve_relative_module_name(handle.module(), handle.path(),
                                                           id.context.module, id.context.dots);
  std::vector<std::string_view> components = resolved.components();
  size_t upto = components.size();
  bool found_component = false;
  for (size_t i = 0; i < components.size(); ++i) {
    // With `a.b.c` and the identifier `b`, `upto` becomes 2 and the prefix looked up is `a.b`.
    if (components[i] == id.identifier) {
      upto = i + 1;
      found_component = true;
      break;
    }
  }
  // When the identifier is the whole dotted name, the dots before the cursor choose the component.
  // For `a.b.c` starting at 10 and an offset of 12, one dot is passed and `upto` is 2. If neither
  // test applies, `upto` keeps the full length.
  if (!found_component && id.identifier == resolved.as_str()) {
    size_t dots = 0;
    for (uint32_t i = id.range.start; i < offset && i - id.range.start < id.identifier.size();
         ++i) {
      dots += id.identifier[i - id.range.start] == '.';
    }
    upto = std::min(components.size(), dots + 1);
  }
  std::string prefix;
  for (size_t i = 0; i < upto; ++i) {
    if (i > 0) prefix += '.';
    prefix += components[i];
  }
  MaybeFound<FindDefinitionItemWithDocstring> found =
      find_definition_for_imported_module(t, handle, ModuleName::from_string(prefix), pref);
  if (auto *item = std::get_if<FindDefinitionItemWithDocstring>(&found)) {
    return DefinitionList{std::move(*item)};
  }
  // The index passed is that of the last component in the prefix. The zero case is handled apart
  // because `upto - 1` would wrap around in an unsigned type.
  if (std::optional<FindDefinitionItemWithDocstring> suffixed =
          fallback_find_definition_module_name_with_suffix(t, handle, pref, components,
                                                           upto == 0 ? 0 : upto - 1)) {
    return DefinitionList{std::move(*suffixed)};
  }
  // The directory lookup receives the whole resolved name, not the prefix chosen by the cursor.
  MaybeFound<DefinitionList> dir =
      find_definition_directory_import(t, handle, resolved.as_str(), pref);
  if (auto *list = std::get_if<DefinitionList>(&dir)) return std::move(*list);
  if (auto *reason = std::get_if<EmptyResponseReason>(&dir)) return *reason;
  return EmptyResponseReason::of(R::ImportedModuleNotFound, id.identifier);
}

} // namespace

// Keys are made from source ranges, so `range` must be exactly that of the name's use. `name` only
// labels the resulting item and takes no part in the search.
MaybeFound<FindDefinitionItemWithDocstring>
find_definition_for_name_use(Transaction &t, const Handle &handle, std::string_view name,
                             TextRange range, const FindPreference &preference) {
  return item_from_export(t, find_export_for_key(t, handle, Key::bound_name(range), preference),
                          name, DefinitionMetadata::Kind::Variable);
}

// Like `find_definition_for_name_use`, but keeps all the exports found for the key, in their
// order. A reason met while building one item discards the whole list.
MaybeFound<DefinitionList> find_definitions_for_name_use(Transaction &t, const Handle &handle,
                                                         std::string_view name, TextRange range,
                                                         const FindPreference &preference) {
  MaybeFound<std::vector<ExportResult>> found =
      find_exports_for_key(t, handle, Key::bound_name(range), preference);
  if (auto *reason = std::get_if<EmptyResponseReason>(&found)) return *reason;
  const auto *exports = std::get_if<std::vector<ExportResult>>(&found);
  if (exports == nullptr) return std::monostate{};
  DefinitionList out;
  for (const ExportResult &e : *exports) {
    MaybeFound<FindDefinitionItemWithDocstring> item =
        item_from_export(t, e, name, DefinitionMetadata::Kind::Variable);
    if (auto *reason = std::get_if<EmptyResponseReason>(&item)) return *reason;
    if (auto *i = std::get_if<FindDefinitionItemWithDocstring>(&item)) out.push_back(std::move(*i));
  }
  return out;
}

// Uses the definition key where the functions for uses take the bound-name key, so `range` must be
// that of a binding. Imported names and import aliases come through here as well.
MaybeFound<FindDefinitionItemWithDocstring>
find_definition_for_name_def(Transaction &t, const Handle &handle, std::string_view name,
                             TextRange range, const FindPreference &preference) {
  return item_from_export(t, find_export_for_key(t, handle, Key::definition(range), preference),
                          name, DefinitionMetadata::Kind::VariableOrAttribute);
}

MaybeFound<FindDefinitionItemWithDocstring>
find_definition_for_imported_module(Transaction &t, const Handle &handle, ModuleName module,
                                    const FindPreference &preference) {
  std::optional<Handle> h = import_handle_with_preference(t, handle, module, preference);
  if (!h) return EmptyResponseReason::of(R::ImportNotResolved);
  std::shared_ptr<const Exports> data = t.get_exports_data(*h);
  std::optional<Module> loaded = loaded_module(t, *h);
  if (!loaded) return EmptyResponseReason::of(R::ModuleNotLoaded);
  std::optional<TextRange> docstring;
  if (data) docstring = data->docstring_range();
  // A module has no defining name in its text, so the item is an empty range at the start of the
  // file. Exports add just the docstring and may be absent, whereas a load is required. An empty
  // module name is labelled `.`.
  return FindDefinitionItemWithDocstring{
      DefinitionMetadata::module(), TextRange::empty_at(0), *loaded, docstring,
      module.empty() ? std::string(".") : std::string(module.as_str())};
}

// The order of the steps is their precedence, and a hit returns at once. A string that names
// nothing falls through, so that endpoint URLs and TypedDict keys, which are strings too, get
// their turn further down.
Found<DefinitionList> find_definition(Transaction &t, const Handle &handle, uint32_t offset,
                                      const FindPreference &preference) {
  using K = IdentifierContext::Kind;
  std::shared_ptr<const py::Parsed> ast = module_ast(t, handle);
  if (!ast) return EmptyResponseReason::of(R::NoSyntaxTree);
  const std::vector<py::NodeRef> nodes = covering_nodes(ast->module, offset);

  if (const py::ExprStringLiteral *literal = innermost_string(nodes)) {
    // Once the string is recognised as a `setattr` name, the attribute lookup is final: a reason
    // from it is returned and the later string steps are not tried.
    if (std::optional<SetattrName> set = setattr_name_literal_at(t, handle, offset)) {
      return find_definition_for_attribute(t, handle, set->object, set->name, preference);
    }
    if (auto entry = dunder_all_entry(t, handle, offset, preference)) return std::move(*entry);
    if (auto module = module_in_string(t, handle, *literal, offset, preference)) {
      return std::move(*module);
    }
  }

  std::optional<IdentifierWithContext> id = identifier_from_covering_nodes(nodes);
  if (!id) {
    // Comments are not nodes of the tree, so a name in a type comment has to be found from the
    // module's text.
    if (std::optional<Module> module = loaded_module(t, handle))
      id = identifier_in_type_comment(*module, offset);
  }
  if (!id) {
    // A URL in a test-client call: the routes of the client's application it matches.
    if (std::optional<EndpointCallContext> call = endpoint_call_context(t, handle, nodes, offset)) {
      const TextRange content = call->content();
      if (offset >= content.start && offset < content.end) {
        DefinitionList routes =
            find_definition_for_endpoint_literal(t, handle, *call, call->url->to_str());
        // A URL that matches no route is not an error here; the checks below still run.
        if (!routes.empty()) return routes;
      }
    }
    for (const py::NodeRef &n : nodes) {
      if (!n.is<py::ExprNoneLiteral>()) continue;
      Found<DefinitionList> none = internal::find_definition_for_none(t, handle);
      // An empty list would look like success without a target, so it is turned into a reason.
      if (auto *list = std::get_if<DefinitionList>(&none); list != nullptr && list->empty()) {
        return EmptyResponseReason::of(R::NoneLiteralNotFound, "None");
      }
      return none;
    }
    // A recognised key without a definition ends the search here, and the operator lookup is not
    // reached.
    if (auto key = internal::typed_dict_key_at(t, handle, nodes, offset)) {
      if (auto item =
              internal::find_definition_for_typed_dict_key(t, handle, key->first, key->second)) {
        return DefinitionList{std::move(*item)};
      }
      return EmptyResponseReason::of(R::AttributeOrTypedDictKeyNotFound, key->second);
    }
    MaybeFound<DefinitionList> op =
        internal::find_definition_for_operator(t, handle, offset, nodes, preference);
    if (auto *list = std::get_if<DefinitionList>(&op)) return std::move(*list);
    if (auto *reason = std::get_if<EmptyResponseReason>(&op)) return *reason;
    // The reason carries the kind of the innermost node. The test for an empty list is needed
    // because an offset may have no node around it, and `nodes[0]` would then be out of range.
    return EmptyResponseReason::of(
        R::UnsupportedPosition,
        nodes.empty() ? std::string("empty") : std::string(py::node_kind_name(nodes[0].kind())));
  }

  switch (id->context.kind) {
  case K::Expr: {
    // A stored name is looked up as a definition; any other expression context is looked up as a
    // use.
    if (id->context.expr_context == py::ExprContext::Store) {
      MaybeFound<FindDefinitionItemWithDocstring> def =
          find_definition_for_name_def(t, handle, id->identifier, id->range, preference);
      // A binding in code the checker skips (a branch decided by the platform) has no key of
      // its own: it is its own definition, as any binding is.
      if (std::holds_alternative<std::monostate>(def)) {
        // Finding nothing is not sufficient for this case: the bindings must really lack the
        // definition key. If the key exists, the ordinary reason is returned below.
        std::shared_ptr<const ModuleAnswers> answers = module_answers(t, handle);
        if (answers && !answers->bindings->find_key(Key::definition(id->range))) {
          return self_item(t, handle, *id, DefinitionMetadata::variable(SymbolKind::Variable),
                           std::nullopt);
        }
      }
      return one_or(std::move(def),
                    EmptyResponseReason::of(R::NameDefinitionNotFound, id->identifier));
    }
    MaybeFound<DefinitionList> uses =
        find_definitions_for_name_use(t, handle, id->identifier, id->range, preference);
    if (preference.resolve_call_targets && nodes.size() >= 2) {
      const auto *call = nodes[1].dyn<py::ExprCall>();
      const auto *list = std::get_if<DefinitionList>(&uses);
      // The range comparison tells the callee from an argument. In `f(x)` the call also encloses
      // `x`, but its `func` range is that of `f`. Where the first definition is already a function
      // or method, the callee's type is not consulted.
      if (call != nullptr && call->func.range() == id->range &&
          !(list != nullptr && is_callable_definition(list->front()))) {
        if (std::optional<Type> callee = get_type(t, handle, Key::bound_name(id->range))) {
          DefinitionList targets = find_call_target_definitions(t, handle, preference, *callee);
          // Without call targets the definitions found for the use are still returned.
          if (!targets.empty()) return targets;
        }
      }
    }
    if (auto *list = std::get_if<DefinitionList>(&uses)) return std::move(*list);
    if (auto *reason = std::get_if<EmptyResponseReason>(&uses)) return *reason;
    return EmptyResponseReason::of(R::NameUseNotFound, id->identifier);
  }
  case K::Attribute: {
    // For an attribute the call is one level further out than for a bare name, hence index 2, and
    // the whole attribute expression must be its callee. The type comes from the trace at that
    // range, not from a name key.
    if (preference.resolve_call_targets && nodes.size() >= 3) {
      const auto *call = nodes[2].dyn<py::ExprCall>();
      if (call != nullptr && call->func.range() == id->context.attribute_range) {
        if (std::optional<Type> callee = get_type_trace(t, handle, id->context.attribute_range)) {
          DefinitionList targets = find_call_target_definitions(t, handle, preference, *callee);
          if (!targets.empty()) return targets;
        }
      }
    }
    return find_definition_for_attribute(t, handle, id->context.object_range, id->identifier,
                                         preference);
  }
  case K::KeywordArgument: {
    // `partial(f, name=v)` hands its keywords to `f`.
    IdentifierWithContext keyword = *id;
    // The swap is made on a copy of the identifier and changes its callee alone. If the enclosing
    // call has no partial callee, the keyword is looked up against the call it is written in.
    if (nodes.size() >= 4) {
      if (const auto *call = nodes[3].dyn<py::ExprCall>()) {
        if (std::optional<CalleeKind> f = internal::partial_callee(t, handle, *call)) {
          keyword.context.callee = *f;
        }
      }
    }
    std::vector<FindDefinitionItem> items =
        find_definition_for_keyword_argument(t, handle, keyword, preference);
    if (items.empty()) return EmptyResponseReason::of(R::KeywordArgumentNotFound, id->identifier);
    DefinitionList out;
    for (FindDefinitionItem &item : items) {
      out.push_back(FindDefinitionItemWithDocstring{item.metadata, item.definition_range,
                                                    std::move(item.module), std::nullopt,
                                                    id->identifier});
    }
    return out;
  }
  case K::ImportedModule:
    return imported_module_components(t, handle, *id, offset, preference);
  case K::ImportedName: {
    // The search uses `name_after_import` and its range, while a failure is reported with the
    // identifier under the cursor. The remapping step runs only on a successful result.
    MaybeFound<FindDefinitionItemWithDocstring> found = find_definition_for_name_def(
        t, handle, id->context.name_after_import, id->context.name_after_import_range, preference);
    if (auto *item = std::get_if<FindDefinitionItemWithDocstring>(&found)) {
      return remap_find_definition_non_python_import_file(
          t, handle, preference, std::move(*item), id->context.module, id->context.dots,
          id->context.name_after_import, id->context.name_after_import_range);
    }
    return one_or(std::move(found),
                  EmptyResponseReason::of(R::ImportedNameNotFound, id->identifier));
  }
  case K::ImportAsDefinition:
    return one_or(find_definition_for_name_def(t, handle, id->identifier, id->range, preference),
                  EmptyResponseReason::of(R::NameDefinitionNotFound, id->identifier));
  case K::FunctionDef:
    return self_item(t, handle, *id, DefinitionMetadata::variable(SymbolKind::Function),
                     id->context.docstring_range);
  case K::MethodDef:
    // A method is recorded as an attribute, so `shown_kind` reports it as one, in contrast to a
    // plain function.
    return self_item(t, handle, *id, DefinitionMetadata::attribute(), id->context.docstring_range);
  case K::ClassDef:
    return self_item(t, handle, *id, DefinitionMetadata::variable(SymbolKind::Class),
                     id->context.docstring_range);
  case K::Parameter: {
    // A parameter that stands for a pytest fixture leads to the fixture's definitions. Any other
    // parameter is its own definition.
    DefinitionList fixtures =
        internal::pytest_fixture_definitions(t, handle, *id, nodes, preference);
    if (!fixtures.empty()) return fixtures;
    return self_item(t, handle, *id, DefinitionMetadata::variable(SymbolKind::Parameter),
                     std::nullopt);
  }
  case K::TypeParameter:
    return self_item(t, handle, *id, DefinitionMetadata::variable(SymbolKind::TypeParameter),
                     std::nullopt);
  case K::ExceptionHandler:
  case K::PatternMatch:
    return self_item(t, handle, *id, DefinitionMetadata::variable(SymbolKind::Variable),
                     std::nullopt);
  case K::MutableCapture: {
    // Names in `global` and `nonlocal` statements have a key of their own, so neither the use nor
    // the definition key would serve here.
    MaybeFound<ExportResult> found =
        find_export_for_key(t, handle, Key::mutable_capture(id->range), preference);
    return one_or(item_from_export(t, found, id->identifier, DefinitionMetadata::Kind::Variable),
                  EmptyResponseReason::of(R::GlobalOrNonlocalNameNotFound, id->identifier));
  }
  }
  TORVANE_UNREACHABLE("bad identifier context");
}

// Reduces the items to module and range. A failed lookup gives an empty vector and its reason is
// lost, so a caller that must explain a failure has to use `find_definition`.
std::vector<TextRangeWithModule> goto_definition(Transaction &t, const Handle &handle,
                                                 uint32_t offset,
                                                 const FindPreference &preference) {
  std::vector<TextRangeWithModule> out;
  Found<DefinitionList> found = find_definition(t, handle, offset, preference);
  if (auto *list = std::get_if<DefinitionList>(&found)) {
    for (FindDefinitionItemWithDocstring &item : *list) {
      out.push_back(TextRangeWithModule{std::move(item.module), item.definition_range});
    }
  }
  return out;
}

} // namespace torvane::ide
