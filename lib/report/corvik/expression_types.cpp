// Two walks of the module: the types of the expressions through which values flow into calls
// and attribute reads (names, attribute bases, call arguments), per exported function, and the
// variables of other functions (or of the module's top level) that an exported function reads.

#include "lib/report/corvik/module_report.h"
#include "ordered_containers/small_map.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>

namespace torvane::corvik {

namespace {

// Expression types belong to the function whose body or parameters hold them; decorators and
// the other header parts to the code around the `def`.
constexpr ScopeSettings kTypeSettings{true, true, HeaderRule::Skip, HeaderRule::Owner,
                                      HeaderRule::Skip};

struct Builder {
  FunctionTypeOfExpressions data;
  // By the address of a description (kept once for what it says): its index in the type table.
  SmallMap<uintptr_t, uint32_t> ids;
};

// Whether the walk has exported `expr` already, as its parent's argument or attribute base: the
// parent is visited first. A range is one location; a repeat that gets past this (two nodes of
// one range) is dropped once the locations are sorted, as it is the same record.
bool exported_by_parent(const py::Expr &expr, const py::Expr *parent) {
  if (parent == nullptr) return false;
  if (parent->is<py::ExprAttribute>()) return true;
  if (!parent->is<py::ExprCall>()) return false;
  return parent->as<py::ExprCall>().func.range() != expr.range();
}

class TypeOfExpressionVisitor final : public TypeOfExpressionsPass {
public:
  explicit TypeOfExpressionVisitor(const ModuleContext &ctx) : ctx_(ctx) {}

  void on_scope_update(const Scopes &scopes) override {
    if (!scopes.update_current_function(current_, ctx_.module_id(), ctx_.module_name(),
                                        kTypeSettings)) {
      return;
    }
    builder_ = current_ ? &builders_.try_emplace(current_->function_id).first->second : nullptr;
  }

  void visit_expression(const py::Expr &expr, const py::Expr *parent, const py::Stmt *,
                        const Scopes &) override {
    if (!current_) return;
    switch (expr.kind()) {
    case py::ExprKind::Name:
      if (!exported_by_parent(expr, parent)) maybe_export_type(expr);
      return;
    case py::ExprKind::Attribute:
      maybe_export_type(expr.as<py::ExprAttribute>().value);
      return;
    case py::ExprKind::Call: {
      const py::Arguments &args = expr.as<py::ExprCall>().arguments;
      for (const py::Expr &a : args.args) maybe_export_type(a);
      for (const py::Keyword &k : args.keywords) maybe_export_type(k.value);
      return;
    }
    default:
      return;
    }
  }

  ModuleTypeOfExpressions finish() && override {
    ModuleTypeOfExpressions out;
    for (auto &[id, builder] : builders_) {
      auto &locations = builder.data.locations;
      std::sort(locations.begin(), locations.end());
      locations.erase(std::unique(locations.begin(), locations.end()), locations.end());
      out.emplace_hint(out.end(), id, std::move(builder.data));
    }
    return out;
  }

private:
  void maybe_export_type(const py::Expr &expr) {
    const py::TextRange range = expr.range();
    std::optional<Type> type = ctx_.type_trace(range);
    if (!type) return;
    Builder &builder = *builder_;
    // Most functions export a few types: grown from one by doubling, their lists were
    // allocated again and again.
    if (builder.data.locations.empty()) {
      builder.data.locations.reserve(kFirstLocations);
      builder.data.type_table.reserve(kFirstTypes);
    }
    const ModuleContext::DescribedType &described = ctx_.described(*type);
    uint32_t &index =
        builder.ids.entry(reinterpret_cast<uintptr_t>(described.type)).or_insert_entry_with([&] {
          builder.data.type_table.push_back(described.type);
          return static_cast<uint32_t>(builder.data.type_table.size() - 1);
        });
    builder.data.locations.emplace_back(ctx_.location(range), index);
  }

  static constexpr size_t kFirstLocations = 8;
  static constexpr size_t kFirstTypes = 4;
  const ModuleContext &ctx_;
  std::optional<FunctionRef> current_;
  Builder *builder_ = nullptr;
  std::map<FunctionId, Builder> builders_;
};

// The captured-variable walk. A read in an exported function (or a `global` / `nonlocal`
// name) whose binding forwards to a definition held by another function captures that
// function's variable; one held by the module's top level is a module global. The walk notes
// every such read with the function it is in and resolves them once the walk has entered every
// definition, since a read may forward to an assignment further down the module.
class CapturedVariableVisitor final : public CapturedVariablesPass {
public:
  explicit CapturedVariableVisitor(const ModuleContext &ctx) : ctx_(ctx) {}

  void on_scope_update(const Scopes &scopes) override {
    if (!scopes.update_current_function(
            current_, ctx_.module_id(), ctx_.module_name(),
            ScopeSettings{true, true, HeaderRule::Skip, HeaderRule::Skip, HeaderRule::Skip})) {
      return;
    }
    if (current_) {
      current_slot_ = static_cast<uint32_t>(functions_.size());
      functions_.push_back(*current_);
    }
  }

  void enter_function_scope(const py::StmtFunctionDef &def, const Scopes &) override {
    if (!current_ || !def.parameters) return;
    const py::Parameters &p = *def.parameters;
    for (const auto &x : p.posonlyargs) bind_name(x.parameter.name.range);
    for (const auto &x : p.args) bind_name(x.parameter.name.range);
    for (const auto &x : p.kwonlyargs) bind_name(x.parameter.name.range);
    if (p.vararg) bind_name(p.vararg->name.range);
    if (p.kwarg) bind_name(p.kwarg->name.range);
  }

  void visit_statement(const py::Stmt &stmt, const Scopes &) override {
    if (!current_) return;
    switch (stmt.kind()) {
    case py::StmtKind::Assign:
      for (const py::Expr &t : stmt.as<py::StmtAssign>().targets) bind_target(t);
      return;
    case py::StmtKind::AugAssign:
      bind_target(stmt.as<py::StmtAugAssign>().target);
      return;
    case py::StmtKind::AnnAssign:
      bind_target(stmt.as<py::StmtAnnAssign>().target);
      return;
    case py::StmtKind::Global:
      for (const py::Identifier &name : stmt.as<py::StmtGlobal>().names) {
        note_read(ctx_.bindings().find_key(binding::Key::mutable_capture(name.range)),
                  name.id.view());
      }
      return;
    case py::StmtKind::Nonlocal:
      for (const py::Identifier &name : stmt.as<py::StmtNonlocal>().names) {
        note_read(ctx_.bindings().find_key(binding::Key::mutable_capture(name.range)),
                  name.id.view());
      }
      return;
    default:
      return;
    }
  }

  void visit_expression(const py::Expr &expr, const py::Expr *, const py::Stmt *,
                        const Scopes &) override {
    if (!current_ || !expr.is<py::ExprName>()) return;
    const auto &name = expr.as<py::ExprName>();
    note_read(ctx_.bindings().name_read_key(name.node_index, name.range), name.id.view());
  }

  CaptureTable finish() && override {
    // By key index, to be read at once; a key defined twice is a fault of the walk. Most
    // reads lead straight to a definition, and many to the same key (every read of `self` in
    // a method, say): a search from a key with nothing visited always ends the same way, so
    // it is done once per key and kept in the same table.
    const size_t keys = ctx_.bindings().keys<binding::Key>().len() + 1;
    definition_at_.assign(keys, kNone);
    for (const auto &[key, slot] : definitions_) {
      if (definition_at_[key] != kNone) {
        TORVANE_FATAL("Found multiple definitions for {}",
                      ctx_.bindings().display(Idx<binding::Key>::new_(key)));
      }
      definition_at_[key] = static_cast<int32_t>(slot);
    }
    std::vector<int32_t> found(keys, kUnsearched);
    // By reading function and name: the function holding the definition, none for the
    // module's top level. A later read of the name replaces an earlier one.
    std::map<FunctionRef, std::map<std::string_view, std::optional<FunctionRef>>> kinds;
    for (const Read &r : reads_) {
      int32_t &d = found[r.target.idx()];
      if (d == kUnsearched) {
        Visited visited;
        d = definition_from_idx(r.target, visited, 0);
      }
      if (d == kNone) continue;
      const FunctionRef &outer = functions_[static_cast<size_t>(d)];
      const FunctionRef &reader = functions_[r.function];
      // Within one module a function is named by its id alone.
      if (outer.function_id == reader.function_id ||
          outer.function_id.kind == FunctionId::Kind::ClassTopLevel) {
        continue;
      }
      std::optional<FunctionRef> held;
      if (outer.function_id.kind != FunctionId::Kind::ModuleTopLevel) held = outer;
      kinds[reader].insert_or_assign(r.name, std::move(held));
    }
    CaptureTable out;
    for (auto &[fn, names] : kinds) {
      for (auto &[name, outer] : names) {
        if (outer) {
          out.locals[fn].push_back(CapturedVariableRef{std::move(*outer), name});
        } else {
          out.globals[fn].emplace(name);
        }
      }
    }
    for (auto &[fn, list] : out.locals) sort_dedup(list);
    return out;
  }

private:
  // A search not made yet, and one that found nothing.
  static constexpr int32_t kUnsearched = -2;
  static constexpr int32_t kNone = -1;

  struct Read {
    // The position in `functions_` of the function it is in.
    uint32_t function;
    std::string_view name;
    Idx<binding::Key> target;
  };

  void bind_target(const py::Expr &target) {
    switch (target.kind()) {
    case py::ExprKind::Name:
      bind_name(target.range());
      return;
    case py::ExprKind::Tuple:
      for (const py::Expr &e : target.as<py::ExprTuple>().elts) bind_target(e);
      return;
    case py::ExprKind::List:
      for (const py::Expr &e : target.as<py::ExprList>().elts) bind_target(e);
      return;
    case py::ExprKind::Starred:
      bind_target(target.as<py::ExprStarred>().value);
      return;
    default:
      return;
    }
  }

  void bind_name(py::TextRange range) {
    std::optional<Idx<binding::Key>> idx =
        ctx_.bindings().find_key(binding::Key::definition(range));
    if (!idx) return;
    definitions_.emplace_back(idx->idx(), current_slot_);
  }

  // A read whose binding forwards to one other key; the definition it leads to is looked up
  // after the walk. A name read's key is found through the position the binder noted on it.
  void note_read(std::optional<Idx<binding::Key>> idx, std::string_view name) {
    if (!idx) return;
    const binding::Binding &b = ctx_.bindings().get(*idx);
    switch (b.kind()) {
    case binding::BindingKind::Forward:
    case binding::BindingKind::PromoteForward:
    case binding::BindingKind::ForwardToFirstUse:
      reads_.push_back(Read{current_slot_, name, b.key_idx()});
      return;
    default:
      return;
    }
  }

  // The keys one path of the search has been through. A path follows at most ten bindings, so
  // the set stays small and is copied for each branch of a merge without allocating.
  struct Visited {
    std::array<uint32_t, 12> items{};
    size_t size = 0;
    // False when `idx` was there already.
    bool insert(uint32_t idx) {
      for (size_t i = 0; i < size; ++i) {
        if (items[i] == idx) return false;
      }
      TORVANE_CHECK(size < items.size(), "a capture search path longer than ten bindings");
      items[size++] = idx;
      return true;
    }
  };

  // The function (its position in `functions_`) holding the definition `idx` leads to,
  // following at most ten forwards, narrows and merge branches along one path; `kNone` when
  // there is none.
  int32_t definition_from_idx(Idx<binding::Key> idx, Visited &visited, int depth) const {
    if (const int32_t def = definition_at_[idx.idx()]; def != kNone) return def;
    if (!visited.insert(idx.idx())) return kNone;
    if (depth > 9) return kNone;
    const binding::Binding &b = ctx_.bindings().get(idx);
    switch (b.kind()) {
    case binding::BindingKind::Forward:
    case binding::BindingKind::PromoteForward:
    case binding::BindingKind::ForwardToFirstUse:
    case binding::BindingKind::Narrow:
      return definition_from_idx(b.key_idx(), visited, depth + 1);
    case binding::BindingKind::Phi:
      for (const binding::BranchInfo &branch : b.phi_branches()) {
        Visited own = visited;
        if (int32_t d = definition_from_idx(branch.value_key, own, depth + 1); d != kNone) {
          return d;
        }
      }
      return kNone;
    default:
      return kNone;
    }
  }

  const ModuleContext &ctx_;
  std::optional<FunctionRef> current_;
  // Every stretch of the walk in one function, in walk order (a function the walk comes back
  // to after a nested one has a second); `current_slot_` is the stretch of `current_`.
  std::vector<FunctionRef> functions_;
  uint32_t current_slot_ = 0;
  // The index of each definition's key with the stretch that holds it.
  std::vector<std::pair<uint32_t, uint32_t>> definitions_;
  // Once the walk is done: by key index, the stretch holding the key's definition, or `kNone`.
  std::vector<int32_t> definition_at_;
  std::vector<Read> reads_;
};

} // namespace

ModuleTypeOfExpressions build_type_of_expressions(const ModuleContext &ctx,
                                                  const ModuleDefs &defs) {
  TypeOfExpressionVisitor visitor(ctx);
  walk_module(ctx.bindings().ast(), defs, visitor);
  return std::move(visitor).finish();
}

std::unique_ptr<TypeOfExpressionsPass> type_of_expressions_pass(const ModuleContext &ctx) {
  return std::make_unique<TypeOfExpressionVisitor>(ctx);
}

std::unique_ptr<CapturedVariablesPass> captured_variables_pass(const ModuleContext &ctx) {
  return std::make_unique<CapturedVariableVisitor>(ctx);
}

CaptureTable collect_captured_variables(const ModuleContext &ctx, const ModuleDefs &defs) {
  CapturedVariableVisitor visitor(ctx);
  walk_module(ctx.bindings().ast(), defs, visitor);
  return std::move(visitor).finish();
}

} // namespace torvane::corvik
