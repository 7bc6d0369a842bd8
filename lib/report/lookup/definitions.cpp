// File: lib/report/lookup/definitions.cpp
//
// A name read is bound to a `BoundName` key whose binding forwards (through narrows, merges
// of branches and first-use links) to the keys that define the name; those keys carry the
// defining identifier's range. Imports are the exception: a `from m import x` definition
// forwards into module m, whose export table may forward again (re-exports) until a module
// defines the name; `import a.b` binds a module. Class members are found syntactically in the
// class body that the run's class identity points at (its module's text and its name's range),
// then in the classes its bases name.

#include "lib/report/lookup/definitions.h"

#include "lib/alt/answers/families.h"
#include "lib/binding/bindings.h"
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

// Deep enough for any real flow; a longer chain is a cycle of forwards.
constexpr int kMaxDepth = 64;

bool same_item(const DefinitionItem &a, const DefinitionItem &b) {
  return a.range == b.range && a.kind == b.kind && a.module.path() == b.module.path();
}

// The names a target binds, with their identifier ranges.
void target_names(const py::Expr &e, std::vector<std::pair<std::string_view, py::TextRange>> &out) {
  if (const auto *n = e.dyn<py::ExprName>()) {
    out.emplace_back(n->id.view(), n->range);
  } else if (const auto *t = e.dyn<py::ExprTuple>()) {
    for (const py::Expr &x : t->elts) target_names(x, out);
  } else if (const auto *l = e.dyn<py::ExprList>()) {
    for (const py::Expr &x : l->elts) target_names(x, out);
  } else if (const auto *s = e.dyn<py::ExprStarred>()) {
    target_names(s->value, out);
  }
}

// Where the body of a class binds `name` directly; none when it does not.
std::optional<std::pair<py::TextRange, SymbolKind>> body_binding(const py::StmtClassDef &cls,
                                                                 std::string_view name) {
  std::optional<std::pair<py::TextRange, SymbolKind>> found;
  auto consider = [&](const py::Stmt &s) {
    if (found) return;
    std::vector<std::pair<std::string_view, py::TextRange>> names;
    if (const auto *f = s.dyn<py::StmtFunctionDef>()) {
      if (f->name.view() == name) found.emplace(f->name.range, SymbolKind::Method);
      return;
    }
    if (const auto *c = s.dyn<py::StmtClassDef>()) {
      if (c->name.view() == name) found.emplace(c->name.range, SymbolKind::Class);
      return;
    }
    if (const auto *a = s.dyn<py::StmtAssign>()) {
      for (const py::Expr &t : a->targets) target_names(t, names);
    } else if (const auto *a = s.dyn<py::StmtAnnAssign>()) {
      target_names(a->target, names);
    } else if (const auto *a = s.dyn<py::StmtAugAssign>()) {
      target_names(a->target, names);
    }
    for (const auto &[n, r] : names) {
      if (n == name) {
        found.emplace(r, SymbolKind::Attribute);
        return;
      }
    }
  };
  for (const py::Stmt &s : cls.body) {
    consider(s);
    if (found) return found;
  }
  // Attributes assigned through the first parameter of a method.
  for (const py::Stmt &s : cls.body) {
    const auto *f = s.dyn<py::StmtFunctionDef>();
    if (!f || !f->parameters) continue;
    const py::Parameters &p = *f->parameters;
    const py::ParameterWithDefault *first = !p.posonlyargs.empty() ? &p.posonlyargs.front()
                                            : !p.args.empty()      ? &p.args.front()
                                                                   : nullptr;
    if (!first) continue;
    std::string_view self = first->parameter.name.view();
    for (const py::Stmt &m : f->body) {
      py::recurse_exprs(m, [&](const py::Expr &e) {
        if (found) return;
        const auto *attr = e.dyn<py::ExprAttribute>();
        if (!attr) return;
        const auto *base = attr->value.dyn<py::ExprName>();
        if (attr->ctx == py::ExprContext::Store && base && base->id.view() == self &&
            attr->attr.view() == name) {
          found.emplace(attr->attr.range, SymbolKind::Attribute);
        }
      });
      if (found) return found;
    }
  }
  return found;
}

// The class statement whose name sits at `range`, anywhere in the module.
const py::StmtClassDef *find_class(const py::NodeList<py::Stmt> &body, py::TextRange range) {
  for (const py::Stmt &s : body) {
    if (const auto *c = s.dyn<py::StmtClassDef>(); c && c->name.range == range) return c;
    if (!s.range().contains_range(range)) continue;
    const py::StmtClassDef *inner = nullptr;
    py::recurse_child_stmts(s, [&](const py::Stmt &child) {
      if (inner) return;
      if (const auto *c = child.dyn<py::StmtClassDef>(); c && c->name.range == range) inner = c;
    });
    if (inner) return inner;
    if (const auto *c = s.dyn<py::StmtClassDef>()) {
      if (const auto *r = find_class(c->body, range)) return r;
    } else if (const auto *f = s.dyn<py::StmtFunctionDef>()) {
      if (const auto *r = find_class(f->body, range)) return r;
    }
  }
  return nullptr;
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
    std::lock_guard lock(mu_);
    std::unique_ptr<Entry> &slot = entries_[module.contents().data()];
    if (!slot) slot = std::make_unique<Entry>();
    entry = slot.get();
  }
  std::call_once(entry->once, [&] {
    entry->module = module;
    entry->tree = std::make_shared<const py::Parsed>(py::parse_module(module.contents()));
  });
  return entry->tree;
}

DefinitionLookup::DefinitionLookup(Transaction &transaction, Handle handle, SyntaxTrees *trees)
    : transaction_(&transaction), handle_(std::move(handle)), trees_(trees) {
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
  FindingOrError<Handle> found = transaction_->import_handle(handle_, name);
  if (const Handle *h = found.finding()) return *h;
  return std::nullopt;
}

std::optional<Type> DefinitionLookup::type_at(py::TextRange range) const {
  if (!answers_ || !answers_->answers) return std::nullopt;
  return answers_->answers->get_type_trace(range);
}

std::optional<Type> DefinitionLookup::definition_type(py::TextRange range) const {
  if (!answers_ || !answers_->answers) return std::nullopt;
  Key key = Key::definition(range);
  auto idx = answers_->bindings->key_to_idx_hashed_opt(Hashed<const Key &>(key));
  if (!idx) return std::nullopt;
  const TypeInfo *info = answers_->answers->slot<Key>(*idx).get();
  if (!info) return std::nullopt;
  return info->ty;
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
      FindingOrError<Handle> sub = transaction_->import_handle(*h, h->module().append(name));
      if (const Handle *s = sub.finding()) {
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
    FindingOrError<Handle> next = transaction_->import_handle(*h, location->module);
    const Handle *n = next.finding();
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

std::vector<DefinitionItem> DefinitionLookup::class_member(const Class &cls,
                                                           std::string_view name) {
  auto key =
      std::tuple(cls.module().contents().data(), cls.qname().range().start, std::string(name));
  if (auto it = members_.find(key); it != members_.end()) return it->second;
  std::vector<DefinitionItem> out;
  // The classes to search, breadth-first from the class itself through its bases.
  std::vector<std::pair<Module, py::TextRange>> queue{{cls.module(), cls.qname().range()}};
  for (size_t i = 0; i < queue.size() && i < 32 && out.empty(); ++i) {
    const Module module = queue[i].first;
    const py::StmtClassDef *c = find_class(syntax_of(module).module.body, queue[i].second);
    if (!c) continue;
    if (auto found = body_binding(*c, name)) {
      out.push_back(DefinitionItem{module, found->first, DefinitionKind::Attribute, found->second,
                                   std::pair(std::string(c->name.view()), c->name.range)});
      break;
    }
    if (!c->arguments) continue;
    FindingOrError<Handle> h = transaction_->import_handle(handle_, module.name());
    const Handle *defining = h.finding();
    if (!defining || defining->path() != module.path()) continue;
    DefinitionLookup there(*transaction_, *defining, trees_);
    for (const py::Expr &base : c->arguments->args) {
      std::vector<DefinitionItem> targets;
      if (const auto *n = base.dyn<py::ExprName>()) {
        targets = there.name_use(n->range);
      } else if (const auto *a = base.dyn<py::ExprAttribute>()) {
        targets = there.attribute(a->value.range(), a->attr.view());
      }
      for (DefinitionItem &t : targets) {
        if (t.kind != DefinitionKind::Module) queue.emplace_back(t.module, t.range);
      }
    }
  }
  members_.emplace(std::move(key), out);
  return out;
}

std::vector<DefinitionItem> DefinitionLookup::attribute(py::TextRange base, std::string_view name) {
  std::vector<DefinitionItem> out;
  std::optional<Type> type = type_at(base);
  if (!type || type->is_empty()) return out;
  if (const ModuleType *m = type->get_if<TypeKind::Module>()) {
    std::string module_text = m->display();
    if (auto item = export_of(ModuleName::from_string(module_text), name)) {
      out.push_back(std::move(*item));
    } else if (auto sub = imported_module(ModuleName::from_string(module_text).append(name))) {
      out.push_back(std::move(*sub));
    }
    return out;
  }
  if (const ClassType *c = type->get_if<TypeKind::ClassType>()) return class_member(c->cls(), name);
  if (type->is(TypeKind::ClassDef)) {
    Class cls(type->shared_record<TypeKind::ClassDef>());
    return class_member(cls, name);
  }
  return out;
}

} // namespace torvane::report
