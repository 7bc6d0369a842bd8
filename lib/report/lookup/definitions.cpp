// A name read is bound to a `BoundName` key whose binding forwards (through narrows, merges
// of branches and first-use links) to the keys that define the name; those keys carry the
// defining identifier's range. Imports are the exception: a `from m import x` definition
// forwards into module m, whose export table may forward again (re-exports) until a module
// defines the name; `import a.b` binds a module. Attributes are found by the editor's own
// query (lib/state/lsp), so that the reports and go-to-definition agree; the class that
// defines a member is read from the syntax tree of the member's module.

#include "lib/report/lookup/definitions.h"

#include "lib/alt/answers/families.h"
#include "lib/binding/bindings.h"
#include "lib/state/lsp/ide.h"
#include "python_parser/parser.h"
#include "python_parser/visitor.h"
#include "types/all.h"

#include <algorithm>

namespace torvane::report {

namespace {

// The binder keeps its own copy of the symbol kinds; the reports use the model's.
SymbolKind model_symbol_kind(binding::SymbolKind kind) {
  switch (kind) {
  case binding::SymbolKind::Module:
    return SymbolKind::Module;
  case binding::SymbolKind::Attribute:
    return SymbolKind::Attribute;
  case binding::SymbolKind::Variable:
    return SymbolKind::Variable;
  case binding::SymbolKind::Constant:
    return SymbolKind::Constant;
  case binding::SymbolKind::Parameter:
    return SymbolKind::Parameter;
  case binding::SymbolKind::TypeParameter:
    return SymbolKind::TypeParameter;
  case binding::SymbolKind::TypeAlias:
    return SymbolKind::TypeAlias;
  case binding::SymbolKind::Function:
    return SymbolKind::Function;
  case binding::SymbolKind::Method:
    return SymbolKind::Method;
  case binding::SymbolKind::Class:
    return SymbolKind::Class;
  }
  TORVANE_UNREACHABLE("a symbol kind out of range");
}

using binding::Binding;
using binding::BindingKind;
using binding::Key;
using binding::KeyKind;

// The editor's queries resolve imports the way the name lookups here do (stubs first unless
// the report asks for the sources); the reports need no docstrings.
ide::FindPreference preference_for(DefinitionLookup::Imports imports) {
  ide::FindPreference p = ide::FindPreference::default_();
  p.prefer_pyi = imports == DefinitionLookup::Imports::PreferStubs;
  p.attribute_docstrings = false;
  return p;
}

// Deep enough for any real flow; a longer chain is a cycle of forwards.
constexpr int kMaxDepth = 64;

bool same_item(const DefinitionItem &a, const DefinitionItem &b) {
  return a.range == b.range && a.kind == b.kind && a.module.path() == b.module.path();
}

// Fills in the class that defines the member at `d.range`, a range inside `s` (the innermost
// class around it, whether the member is bound in the class body or through `self` in a
// method), and whether the member is a class or a function.
void enclosing_class(const py::Stmt &s, DefinitionItem &d) {
  if (const auto *c = s.dyn<py::StmtClassDef>()) {
    if (c->name.range == d.range) {
      d.symbol_kind = SymbolKind::Class;
      return;
    }
    d.owner.emplace(std::string(c->name.view()), c->name.range);
  } else if (const auto *f = s.dyn<py::StmtFunctionDef>()) {
    if (f->name.range == d.range) {
      d.symbol_kind = d.owner ? SymbolKind::Method : SymbolKind::Function;
      return;
    }
  }
  // The child statements of bodies and of compound statements (an `if`, a `try`).
  const py::Stmt *inner = nullptr;
  py::recurse_child_stmts(s, [&](const py::Stmt &child) {
    if (!inner && child.range().contains_range(d.range)) inner = &child;
  });
  if (inner) enclosing_class(*inner, d);
}

} // namespace

void push_unique(std::vector<DefinitionItem> &items, DefinitionItem item) {
  for (const DefinitionItem &i : items) {
    if (same_item(i, item)) return;
  }
  items.push_back(std::move(item));
}

std::shared_ptr<const py::Parsed> SyntaxTrees::parsed(const Module &module) {
  Entry *entry;
  {
    auto entries = entries_.lock();
    std::unique_ptr<Entry> &slot = (*entries)[module.contents().data()];
    if (!slot) slot = std::make_unique<Entry>();
    entry = slot.get();
  }
  std::call_once(entry->once, [&] {
    entry->module = module;
    entry->tree = std::make_shared<const py::Parsed>(py::parse_module(module.contents()));
  });
  return entry->tree;
}

DefinitionLookup::DefinitionLookup(Transaction &transaction, Handle handle, SyntaxTrees *trees,
                                   Imports imports)
    : transaction_(&transaction), handle_(std::move(handle)), trees_(trees),
      preference_(preference_for(imports)) {
  module_ = module_of(handle_);
  answers_ = transaction_->get_answers(handle_);
}

std::optional<Module> DefinitionLookup::module_of(const Handle &handle) {
  std::shared_ptr<const Load> load = transaction_->get_load(handle);
  if (!load) {
    auto [record, created] = transaction_->get_module_ex(handle, Require::OnDemand);
    (void)created;
    transaction_->demand(record, Step::Load);
    load = transaction_->get_load(handle);
  }
  if (!load) return std::nullopt;
  return load->module;
}

std::optional<Handle> DefinitionLookup::find_handle(ModuleName name) {
  return ide::import_handle_with_preference(*transaction_, handle_, name, preference_);
}

std::optional<Type> DefinitionLookup::type_at(py::TextRange range) const {
  if (!answers_ || !answers_->answers) return std::nullopt;
  return answers_->answers->get_type_trace(range);
}

std::optional<DefinitionItem> DefinitionLookup::imported_module(ModuleName name) {
  auto [it, added] = imported_modules_.try_emplace(name);
  if (!added) return it->second;
  std::optional<Handle> h = find_handle(name);
  if (!h) return std::nullopt;
  std::optional<Module> m = module_of(*h);
  if (!m) return std::nullopt;
  it->second =
      DefinitionItem{*m, py::TextRange{0, 0}, DefinitionKind::Module, SymbolKind::Module, {}};
  return it->second;
}

std::optional<DefinitionItem> DefinitionLookup::export_of(ModuleName module,
                                                          std::string_view name) {
  auto [it, added] = exports_.try_emplace(ExportKey{module, std::string(name)});
  if (added) it->second = find_export(module, name);
  return it->second;
}

std::optional<DefinitionItem> DefinitionLookup::find_export(ModuleName module,
                                                            std::string_view name) {
  std::optional<Handle> h = find_handle(module);
  for (int hops = 0; h && hops < kMaxDepth; ++hops) {
    std::shared_ptr<const ExportTable> table = transaction_->get_exports(*h);
    auto key = py::Name::find(name);
    const ExportLocation *location = key && table ? table->get(*key) : nullptr;
    if (!location) {
      // `from pkg import sub` names a submodule.
      if (std::optional<Handle> s = ide::import_handle_with_preference(
              *transaction_, *h, h->module().append(name), preference_)) {
        std::optional<Module> m = module_of(*s);
        if (!m) return std::nullopt;
        return DefinitionItem{
            *m, py::TextRange{0, 0}, DefinitionKind::Module, SymbolKind::Module, {}};
      }
      return std::nullopt;
    }
    if (location->is_defined()) {
      std::optional<Module> m = module_of(*h);
      if (!m) return std::nullopt;
      return DefinitionItem{
          *m, location->defined.range, DefinitionKind::Variable, location->defined.symbol_kind, {}};
    }
    if (location->name) name = location->name->view();
    std::optional<Handle> n =
        ide::import_handle_with_preference(*transaction_, *h, location->module, preference_);
    if (!n) return std::nullopt;
    if (location->module == h->module() && !location->name) return std::nullopt;
    h = *n;
  }
  return std::nullopt;
}

void DefinitionLookup::follow(Idx<Key> idx, std::vector<DefinitionItem> &out,
                              SmallSet<uint32_t> &seen, int depth) {
  if (depth > kMaxDepth || !answers_ || !module_) return;
  if (seen.insert(idx.idx())) return;
  const binding::Bindings &bindings = *answers_->bindings;
  const Key &key = bindings.idx_to_key(idx);
  const Binding &b = bindings.get(idx);
  switch (b.kind()) {
  case BindingKind::Forward:
  case BindingKind::PromoteForward:
  case BindingKind::ForwardToFirstUse:
  case BindingKind::Narrow:
    follow(b.key_idx(), out, seen, depth + 1);
    return;
  case BindingKind::PossibleLegacyTParam: {
    // A name that may be a legacy type variable: its own key holds the name's binding.
    const binding::BindingLegacyTypeParam &param = bindings.get(b.legacy_tparam());
    if (param.kind == binding::BindingLegacyTypeParam::Kind::ParamKeyed) {
      follow(param.idx, out, seen, depth + 1);
    }
    return;
  }
  case BindingKind::Phi:
    for (const binding::BranchInfo &branch : b.phi_branches()) {
      follow(branch.value_key, out, seen, depth + 1);
    }
    return;
  case BindingKind::LoopPhi: {
    const auto &data = b.payload<binding::LoopPhiData>();
    follow(data.prior, out, seen, depth + 1);
    for (Idx<Key> branch : data.branches) follow(branch, out, seen, depth + 1);
    return;
  }
  case BindingKind::IterableValueComprehension: {
    // A comprehension target's uses forward to the value of its `for`, which names the target;
    // the target's own key forwards there too, so it is taken as found, not followed.
    const py::TextRange target = b.payload<binding::IterableValueComprehensionData>().range;
    if (auto def = bindings.key_to_idx_hashed_opt(Hashed<const Key &>(Key::definition(target)))) {
      std::optional<SymbolKind> kind;
      if (auto k = bindings.get(*def).symbol_kind(bindings.names())) kind = model_symbol_kind(*k);
      push_unique(out, DefinitionItem{*module_, target, DefinitionKind::Variable, kind, {}});
    }
    return;
  }
  case BindingKind::Import: {
    const auto &data = b.payload<binding::ImportBindingData>();
    if (auto item = export_of(data.module, bindings.names().text(data.name))) {
      push_unique(out, std::move(*item));
    }
    return;
  }
  case BindingKind::Module: {
    const auto &data = b.payload<binding::ModuleBindingData>();
    std::string name;
    for (binding::NameId part : data.path) {
      if (!name.empty()) name += '.';
      name += bindings.names().text(part);
    }
    if (auto item = imported_module(ModuleName::from_string(std::move(name)))) {
      push_unique(out, std::move(*item));
    }
    return;
  }
  default:
    break;
  }
  if (key.kind() != KeyKind::Definition && key.kind() != KeyKind::MutableCapture) return;
  std::optional<SymbolKind> kind;
  if (auto k = b.symbol_kind(bindings.names())) kind = model_symbol_kind(*k);
  push_unique(out, DefinitionItem{*module_, key.range(), DefinitionKind::Variable, kind, {}});
}

std::vector<DefinitionItem> DefinitionLookup::name_use(py::TextRange range) {
  std::vector<DefinitionItem> out;
  if (!answers_) return out;
  const binding::Bindings &bindings = *answers_->bindings;
  Key key = Key::bound_name(range);
  if (auto idx = bindings.key_to_idx_hashed_opt(Hashed<const Key &>(key))) {
    SmallSet<uint32_t> seen;
    follow(*idx, out, seen, 0);
  }
  return out;
}

std::vector<DefinitionItem> DefinitionLookup::definition_at(py::TextRange range) {
  std::vector<DefinitionItem> out;
  if (!answers_) return out;
  const binding::Bindings &bindings = *answers_->bindings;
  Key key = Key::definition(range);
  if (auto idx = bindings.key_to_idx_hashed_opt(Hashed<const Key &>(key))) {
    SmallSet<uint32_t> seen;
    follow(*idx, out, seen, 0);
  }
  return out;
}

std::optional<DefinitionItem> DefinitionLookup::keyword_argument(uint32_t offset) {
  ide::Found<ide::DefinitionList> found =
      ide::find_definition(*transaction_, handle_, offset, preference_);
  const auto *list = std::get_if<ide::DefinitionList>(&found);
  if (!list || list->empty() || !list->front().is_python_module()) return std::nullopt;
  const ide::FindDefinitionItemWithDocstring &item = list->front();
  DefinitionKind kind = DefinitionKind::Variable;
  switch (item.metadata.kind) {
  case ide::DefinitionMetadata::Kind::Attribute:
    kind = DefinitionKind::Attribute;
    break;
  case ide::DefinitionMetadata::Kind::Module:
    kind = DefinitionKind::Module;
    break;
  case ide::DefinitionMetadata::Kind::Variable:
    kind = DefinitionKind::Variable;
    break;
  case ide::DefinitionMetadata::Kind::VariableOrAttribute:
    kind = DefinitionKind::VariableOrAttribute;
    break;
  }
  return DefinitionItem{item.module, item.definition_range, kind, item.metadata.symbol_kind, {}};
}

const py::Parsed &DefinitionLookup::syntax_of(const Module &module) {
  auto [it, added] = syntax_.try_emplace(module.contents().data());
  if (added) {
    it->second.first = module;
    Handle handle(ModuleNameWithKind{module.name()}, module.path(), handle_.sys_info());
    it->second.second = transaction_->get_ast(handle);
    if (!it->second.second) {
      it->second.second =
          trees_
              ? trees_->parsed(*it->second.first)
              : std::make_shared<const py::Parsed>(py::parse_module(it->second.first->contents()));
    }
  }
  return *it->second.second;
}

std::vector<DefinitionItem> DefinitionLookup::attribute(py::TextRange base, std::string_view name) {
  std::optional<Type> type = type_at(base);
  if (!type || type->is_empty()) return {};
  // A module reads the same attributes of the same few types over and over (`self.x`).
  auto [it, added] = attributes_.try_emplace(AttributeKey{*type, std::string(name)});
  if (!added) return it->second;
  // The editor's query: it searches the attribute lists that completion offers, so that a
  // receiver of any inferred type (`self`, a narrowed union, a type variable's bound) finds
  // what go-to-definition finds.
  ide::Found<ide::DefinitionList> found =
      ide::find_definition_for_attribute(*transaction_, handle_, base, name, preference_);
  std::vector<DefinitionItem> &out = it->second;
  const auto *list = std::get_if<ide::DefinitionList>(&found);
  if (!list) return out;
  for (const ide::FindDefinitionItemWithDocstring &item : *list) {
    if (!item.is_python_module()) continue;
    if (item.metadata.kind == ide::DefinitionMetadata::Kind::Module) {
      push_unique(
          out,
          DefinitionItem{
              item.module, py::TextRange{0, 0}, DefinitionKind::Module, SymbolKind::Module, {}});
      continue;
    }
    DefinitionItem d{item.module, item.definition_range, DefinitionKind::Attribute, {}, {}};
    // The class that defines a member, and whether the member is a method or a class.
    for (const py::Stmt &s : syntax_of(item.module).module.body) {
      if (!s.range().contains_range(d.range)) continue;
      enclosing_class(s, d);
      break;
    }
    if (!d.owner) d.kind = DefinitionKind::Variable;
    if (!d.symbol_kind) d.symbol_kind = d.owner ? SymbolKind::Attribute : SymbolKind::Variable;
    push_unique(out, std::move(d));
  }
  return out;
}

} // namespace torvane::report
