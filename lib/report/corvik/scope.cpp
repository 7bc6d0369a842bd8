// The module's definitions by name, the scope stack and the scoped statement walk.

#include "lib/report/corvik/scope.h"

#include "lib/report/corvik/module_report.h"

#include "lib/alt/answers/families.h"
#include "python_parser/visitor.h"
#include "util/check.h"

#include <algorithm>
#include <cstddef>

namespace torvane::corvik {

// Indexes a module's `def`s and classes by where their names start, then walks its statements with
// a stack of scopes that tells a visitor which function the code at hand belongs to. `build` must
// come first, because the walker asks its tables whether each `def` or class it enters is
// exported, and under which id. The walker pushes a scope for the module, for each `def` or class
// and for the header parts it walks, and calls the visitor after every change. From inside those
// calls a visitor can ask `Scopes` for the current function, which is found by searching the stack
// from the innermost scope outwards.
ModuleDefs ModuleDefs::build(const ModuleContext &ctx) {
  ModuleDefs out;
  const binding::Bindings &b = ctx.bindings();
  const auto &decorated = b.keys<binding::KeyDecoratedFunction>();
  out.defs.reserve(decorated.len());
  for (size_t pos = 0; pos < decorated.len(); ++pos) {
    auto idx = Idx<binding::KeyDecoratedFunction>::from_position(pos);
    const binding::BindingDecoratedFunction &bd = b.get(idx);
    const binding::BindingUndecoratedFunction &bu = b.get(bd.undecorated_idx);
    DefInfo info;
    info.decorated_idx = idx;
    info.def_index = bu.def_index.value;
    info.name_range = bu.def.name.range;
    info.name = ctx.module().code_at(bu.def.name.range);
    // A pointer into the bindings, not a copy, so the bindings must outlive these defs.
    info.binding = &bu;
    info.undecorated = ctx.answer(bd.undecorated_idx);
    if (info.undecorated) info.defining_class = info.undecorated->defining_cls;
    // Of an overload chain only the last `def` is exported; it carries every signature.
    const bool is_overload = info.undecorated && info.undecorated->metadata.flags.is_overload;
    // With two `@overload` defs and an implementation, the first two have a successor and are
    // flagged, so only the implementation is exported. In a chain without an implementation the
    // last `@overload` has no successor and is the one exported. A plain function that is later
    // redefined stays exported, as does a `def` without an answer, since neither counts as an
    // overload.
    info.exported = !(bd.successor.has_value() && is_overload);
    // The value is the position the entry is about to take, so this must run before the
    // `push_back`. If two entries start at the same offset, `emplace` keeps the first.
    out.def_by_name.emplace(info.name_range.start, out.defs.size());
    out.defs.push_back(std::move(info));
  }
  const auto &classes = b.keys<binding::KeyClass>();
  out.classes.reserve(classes.len());
  for (size_t pos = 0; pos < classes.len(); ++pos) {
    auto idx = Idx<binding::KeyClass>::from_position(pos);
    const binding::BindingClass &bc = b.get(idx);
    ClassInfo info;
    info.idx = idx;
    if (bc.kind == binding::BindingClass::Kind::ClassDef) {
      info.name_range = bc.class_def->def.name.range;
      info.parent = bc.class_def->parent;
    } else {
      info.name_range = bc.name.range;
      info.parent = bc.parent;
      info.synthesized = true;
    }
    info.name = ctx.module().code_at(info.name_range);
    // Without an answer `cls` stays unset. The walker then treats the class as not exported, and
    // `scope_parent` gives the default parent for whatever is nested in it.
    if (const auto *answer = ctx.answer(idx)) info.cls = answer->value;
    out.class_by_name.emplace(info.name_range.start, out.classes.size());
    out.classes.push_back(std::move(info));
  }
  // Keeps the addresses of the name nodes and of their types, so the syntax tree and the answers
  // must outlive the result.
  for_each_global_assignment(ctx, [&](const py::ExprName &name, const TypeInfo *t) {
    out.global_assignments.emplace_back(&name, t);
  });
  return out;
}

// Only the start offset is compared, not the end of the range. The result points into `defs` and
// holds until that vector changes; null means no `def` has its name there.
const DefInfo *ModuleDefs::def_at(py::TextRange name_range) const {
  auto it = def_by_name.find(name_range.start);
  return it == def_by_name.end() ? nullptr : &defs[it->second];
}

const ClassInfo *ModuleDefs::class_at(py::TextRange name_range) const {
  auto it = class_by_name.find(name_range.start);
  return it == class_by_name.end() ? nullptr : &classes[it->second];
}

// Turns a nesting context into the ids that the walker puts on its scopes: the class index or the
// `def` index. A missing parent, the top level, and a class or function that can't be looked up
// all give the same default value.
ScopeParent ModuleDefs::scope_parent(const std::optional<NestingContext> &parent) const {
  if (!parent) return ScopeParent{};
  switch (parent->kind()) {
  case NestingContext::Kind::Toplevel:
    return ScopeParent{};
  case NestingContext::Kind::Class:
    if (const ClassInfo *c = class_at(parent->name().range); c && c->cls) {
      return ScopeParent{ScopeParent::Kind::Class, c->cls->index().value};
    }
    return ScopeParent{};
  case NestingContext::Kind::Function:
    if (const DefInfo *d = def_at(parent->name().range)) {
      return ScopeParent{ScopeParent::Kind::Function, d->def_index};
    }
    return ScopeParent{};
  }
  TORVANE_UNREACHABLE("unknown kind");
}

std::optional<FunctionRef> Scopes::current_exported_function(ModuleId module_id,
                                                             ModuleName module_name,
                                                             const ScopeSettings &s) const {
  std::optional<std::pair<FunctionId, std::string_view>> id = current_exported_id(s);
  if (!id) return std::nullopt;
  return FunctionRef{module_id, module_name, id->first, id->second};
}

// Returns true only when `current` changed, so a caller can skip work that depends on it. Leaving
// a function for a place that belongs to none resets `current` and counts as a change; going from
// none to none does not. Because ids are compared without the module, one `current` must be used
// with one module only.
bool Scopes::update_current_function(std::optional<FunctionRef> &current, ModuleId module_id,
                                     ModuleName module_name, const ScopeSettings &s) const {
  std::optional<std::pair<FunctionId, std::string_view>> id = current_exported_id(s);
  if (!id) {
    if (!current) return false;
    current.reset();
    return true;
  }
  // A function's id names it within its module.
  if (current && current->function_id == id->first) return false;
  current = FunctionRef{module_id, module_name, id->first, id->second};
  return true;
}

// Goes from the innermost scope outwards until a scope decides the answer. Function, class and
// module scopes always end the search, with an id or with none; header scopes either pass it on to
// an outer scope or end it.
std::optional<std::pair<FunctionId, std::string_view>>
Scopes::current_exported_id(const ScopeSettings &s) const {
  auto ref = [](FunctionId id, std::string_view name) {
    return std::optional<std::pair<FunctionId, std::string_view>>(std::in_place, id, name);
  };
  // Applies a header rule: true to go on outwards, with `skip_owner` set to pass the owner.
  for (size_t i = stack.size(); i-- > 0;) {
    const Scope &scope = stack[i];
    // Gives 0 to go on with the owner, the scope just below the header on the stack, 1 to pass
    // over that owner, and -1 to end the search without a function. `DecoratedTarget` has a
    // meaning only for function decorators, which handle it before calling this; for other headers
    // it ends the search.
    auto header = [&](HeaderRule rule) -> int {
      switch (rule) {
      case HeaderRule::Owner:
        return 0;
      case HeaderRule::Skip:
        return 1;
      case HeaderRule::DecoratedTarget:
      case HeaderRule::None:
        return -1;
      }
      TORVANE_UNREACHABLE("unknown kind");
    };
    switch (scope.kind) {
    case Scope::Kind::TopLevel:
      if (!s.include_top_level) return std::nullopt;
      return ref(FunctionId::module_top_level(), "$toplevel");
    case Scope::Kind::ExportedFunction:
      return ref(FunctionId::function(scope.id), scope.name);
    case Scope::Kind::ExportedClass:
      if (!s.include_class_top_level) return std::nullopt;
      return ref(FunctionId::class_top_level(scope.id), "$class_toplevel");
    case Scope::Kind::NonExportedFunction:
    // The search stops here and does not go on outwards: code in a `def` that is not exported is
    // not credited to the function around it.
    case Scope::Kind::NonExportedClass:
      return std::nullopt;
    case Scope::Kind::FunctionDecorators: {
      if (s.function_decorators == HeaderRule::DecoratedTarget) {
        if (i == 0) return std::nullopt;
        // The walker pushes a header scope directly on top of its owner, so the decorated function
        // is the next scope down.
        const Scope &owner = stack[i - 1];
        if (owner.kind != Scope::Kind::ExportedFunction) return std::nullopt;
        return ref(FunctionId::decorated_target(owner.id), owner.name);
      }
      int step = header(s.function_decorators);
      if (step < 0) return std::nullopt;
      // This decrement comes on top of the loop's own. With the module, `f` and its decorators at
      // 0, 1 and 2, `i` goes from 2 to 1 here and to 0 in the loop condition, so `f` is passed
      // over. Without it the next scope looked at would be `f`.
      if (step == 1 && i > 0) --i;
      continue;
    }
    case Scope::Kind::FunctionParameters: {
      int step = header(s.parameters);
      if (step < 0) return std::nullopt;
      if (step == 1 && i > 0) --i;
      continue;
    }
    case Scope::Kind::ClassDecorators: {
      int step = header(s.class_decorators);
      if (step < 0) return std::nullopt;
      if (step == 1 && i > 0) --i;
      continue;
    }
    case Scope::Kind::FunctionTypeParams:
    case Scope::Kind::FunctionReturnAnnotation:
    case Scope::Kind::ClassTypeParams:
    case Scope::Kind::ClassArguments:
      // These parts always belong to the scope around the definition, whatever the settings. For
      // `class C(g()):` inside a function `f`, the call to `g` is credited to `f`, not to the
      // class body.
      if (i > 0) --i;
      continue;
    }
  }
  return std::nullopt;
}

// Visits each expression before its children, on an explicit stack, so deeply nested expressions
// do not use up the call stack. The root is passed to `f` untested, while empty children are
// dropped.
void walk_expression(const py::Expr &root, const py::Expr *root_parent,
                     const std::function<void(const py::Expr &, const py::Expr *)> &f) {
  struct Item {
    const py::Expr *expr;
    const py::Expr *parent;
  };
  std::vector<Item> stack{{&root, root_parent}};
  std::vector<const py::Expr *> children;
  while (!stack.empty()) {
    Item item = stack.back();
    stack.pop_back();
    f(*item.expr, item.parent);
    children.clear();
    py::recurse(*item.expr, [&](const py::Expr &child) {
      if (child) children.push_back(&child);
    });
    // Pushed last first, so that the first child is popped next and its whole subtree is visited
    // before the second child.
    for (size_t i = children.size(); i-- > 0;) stack.push_back({children[i], item.expr});
  }
}

namespace {

class Walker {
public:
  // The visitor is asked once, here, whether it wants expressions. If not, it still gets every
  // statement and scope change.
  Walker(const ModuleDefs &defs, AstScopedVisitor &visitor)
      : defs_(defs), visitor_(visitor), expressions_(visitor.wants_expressions()) {}

  void run(const py::ModModule &module) {
    // This bottom scope is never popped, so the stack is not empty in any visitor call, and a
    // walker serves for one run only.
    scopes_.stack.push_back(Scope{});
    visitor_.on_scope_update(scopes_);
    statements(module.body);
  }

private:
  void push(Scope scope) {
    scopes_.stack.push_back(std::move(scope));
    visitor_.on_scope_update(scopes_);
  }
  // The visitor is told after the pop, so it sees the scope it has returned to.
  void pop() {
    scopes_.stack.pop_back();
    visitor_.on_scope_update(scopes_);
  }
  // The same order as `walk_expression`, on stacks kept for the whole module.
  void expr(const py::Expr &e, const py::Stmt &stmt) {
    // Optional parts, such as a missing guard or a bare `except`, arrive here as empty
    // expressions, so callers need not test for them.
    if (!e || !expressions_) return;
    stack_.push_back({&e, nullptr});
    while (!stack_.empty()) {
      // A copy, since the pushes below overwrite or move the popped slot. The loop runs until the
      // shared stack is empty, so `expr` must not be entered again from within it.
      const Item item = stack_.back();
      stack_.pop_back();
      visitor_.visit_expression(*item.expr, item.parent, &stmt, scopes_);
      // The children go on the stack last first, so that the first is taken next.
      const size_t first = stack_.size();
      py::recurse(*item.expr, [&](const py::Expr &child) {
        if (child) stack_.push_back({&child, item.expr});
      });
      // Only the children just added are reversed; what was waiting below them keeps its place.
      // With `x` waiting and children `a` and `b`, the stack goes from x, a, b to x, b, a.
      std::reverse(stack_.begin() + static_cast<std::ptrdiff_t>(first), stack_.end());
    }
  }
  void statements(const py::NodeList<py::Stmt> &body) {
    for (const py::Stmt &s : body) statement(s);
  }

  static bool has_default(const py::Parameters &p) {
    auto any = [](const auto &list) {
      for (const auto &x : list) {
        if (x.default_value) return true;
      }
      return false;
    };
    return any(p.posonlyargs) || any(p.args) || any(p.kwonlyargs);
  }

  // The owner scope is pushed first and popped last, so the header parts, the body and both the
  // enter and exit calls see it on the stack. Header expressions are reported with the `def`
  // itself as their statement.
  void function_def(const py::Stmt &s) {
    const auto &n = s.as<py::StmtFunctionDef>();
    const DefInfo *d = defs_.def_at(n.name.range);
    Scope owner;
    owner.name = n.name.id.view();
    if (d && d->exported) {
      owner.kind = Scope::Kind::ExportedFunction;
      owner.id = d->def_index;
    } else {
      owner.kind = Scope::Kind::NonExportedFunction;
    }
    push(std::move(owner));
    visitor_.enter_function_scope(n, scopes_);
    if (!n.decorator_list.empty()) {
      push(Scope{Scope::Kind::FunctionDecorators, 0, {}});
      for (const py::Decorator &dec : n.decorator_list) expr(dec.expression, s);
      pop();
    }
    if (n.type_params) {
      push(Scope{Scope::Kind::FunctionTypeParams, 0, {}});
      auto f = [&](const py::Expr &e) { expr(e, s); };
      py::detail::type_param_exprs(n.type_params, f);
      pop();
    }
    // Defaults only: annotations are types, not code the function runs. A header part with
    // nothing to walk (no defaults, the return annotation) gets no scope of its own: a scope
    // entered and left with nothing in between shows the visitors only states they were in
    // already (the owner's, or the one around the `def`), and every `def` and class changes
    // scope several times over.
    if (n.parameters && has_default(*n.parameters)) {
      const py::Parameters &p = *n.parameters;
      push(Scope{Scope::Kind::FunctionParameters, 0, {}});
      for (const auto &x : p.posonlyargs) expr(x.default_value, s);
      for (const auto &x : p.args) expr(x.default_value, s);
      for (const auto &x : p.kwonlyargs) expr(x.default_value, s);
      pop();
    }
    statements(n.body);
    visitor_.exit_function_scope(n, scopes_);
    pop();
  }

  // Follows the same order as `function_def`, with the index of the solved class as the scope's
  // id.
  void class_def(const py::Stmt &s) {
    const auto &n = s.as<py::StmtClassDef>();
    const ClassInfo *c = defs_.class_at(n.name.range);
    Scope owner;
    owner.name = n.name.id.view();
    if (c && c->cls) {
      owner.kind = Scope::Kind::ExportedClass;
      owner.id = c->cls->index().value;
    } else {
      owner.kind = Scope::Kind::NonExportedClass;
    }
    push(std::move(owner));
    visitor_.enter_class_scope(n, scopes_);
    // As for a `def`, a header part with nothing to walk gets no scope.
    if (!n.decorator_list.empty()) {
      push(Scope{Scope::Kind::ClassDecorators, 0, {}});
      for (const py::Decorator &dec : n.decorator_list) expr(dec.expression, s);
      pop();
    }
    if (n.type_params) {
      push(Scope{Scope::Kind::ClassTypeParams, 0, {}});
      auto f = [&](const py::Expr &e) { expr(e, s); };
      py::detail::type_param_exprs(n.type_params, f);
      pop();
    }
    if (n.arguments && (!n.arguments->args.empty() || !n.arguments->keywords.empty())) {
      push(Scope{Scope::Kind::ClassArguments, 0, {}});
      // Bases and keywords in source order.
      const auto &args = n.arguments->args;
      const auto &kws = n.arguments->keywords;
      size_t i = 0, j = 0;
      while (i < args.size() || j < kws.size()) {
        // Merges the two lists by start offset, as Python allows a starred base after a keyword:
        // `class C(A, metaclass=M, *B)` is visited as `A`, `M`, `*B`. The first test also keeps
        // `kws[j]` from being read past its end.
        if (j >= kws.size() || (i < args.size() && args[i].range().start < kws[j].range.start)) {
          expr(args[i++], s);
        } else {
          expr(kws[j++].value, s);
        }
      }
      pop();
    }
    statements(n.body);
    visitor_.exit_class_scope(n, scopes_);
    pop();
  }

  // The statement is reported before anything inside it and in the scope around it, so for a `def`
  // or class the new scope is not yet on the stack.
  void statement(const py::Stmt &s) {
    visitor_.visit_statement(s, scopes_);
    switch (s.kind()) {
    case py::StmtKind::FunctionDef:
      function_def(s);
      return;
    case py::StmtKind::ClassDef:
      class_def(s);
      return;
    case py::StmtKind::For: {
      const auto &n = s.as<py::StmtFor>();
      expr(n.target, s);
      expr(n.iter, s);
      statements(n.body);
      statements(n.orelse);
      return;
    }
    case py::StmtKind::While: {
      const auto &n = s.as<py::StmtWhile>();
      expr(n.test, s);
      statements(n.body);
      statements(n.orelse);
      return;
    }
    case py::StmtKind::If: {
      const auto &n = s.as<py::StmtIf>();
      expr(n.test, s);
      statements(n.body);
      for (const auto &c : n.elif_else_clauses) {
        expr(c.test, s);
        statements(c.body);
      }
      return;
    }
    case py::StmtKind::With: {
      const auto &n = s.as<py::StmtWith>();
      for (const py::WithItem &i : n.items) {
        expr(i.context_expr, s);
        expr(i.optional_vars, s);
      }
      statements(n.body);
      return;
    }
    case py::StmtKind::Match: {
      const auto &n = s.as<py::StmtMatch>();
      expr(n.subject, s);
      for (const auto &c : n.cases) {
        // Each expression handed out by the pattern is walked as a root of its own, so the visitor
        // gets it with a null parent.
        py::recurse_pattern_exprs(c.pattern, [&](const py::Expr &e) { expr(e, s); });
        expr(c.guard, s);
        statements(c.body);
      }
      return;
    }
    case py::StmtKind::Try: {
      const auto &n = s.as<py::StmtTry>();
      statements(n.body);
      for (const auto &h : n.handlers) {
        expr(h.type, s);
        statements(h.body);
      }
      statements(n.orelse);
      statements(n.finalbody);
      return;
    }
    case py::StmtKind::AnnAssign: {
      // The annotation is a type, not code the statement runs.
      const auto &n = s.as<py::StmtAnnAssign>();
      expr(n.target, s);
      expr(n.value, s);
      return;
    }
    case py::StmtKind::Return:
    case py::StmtKind::Delete:
    case py::StmtKind::TypeAlias:
    case py::StmtKind::Assign:
    case py::StmtKind::AugAssign:
    case py::StmtKind::Raise:
    case py::StmtKind::Assert:
    case py::StmtKind::Import:
    case py::StmtKind::ImportFrom:
    case py::StmtKind::Global:
    case py::StmtKind::Nonlocal:
    case py::StmtKind::Expr:
    case py::StmtKind::Pass:
    case py::StmtKind::Break:
    case py::StmtKind::Continue:
    case py::StmtKind::IpyEscapeCommand:
      // Simple statements hold no statements, so these are all of their expressions.
      py::recurse_exprs(s, [&](const py::Expr &e) { expr(e, s); });
      return;
    }
  }

  struct Item {
    const py::Expr *expr;
    const py::Expr *parent;
  };
  const ModuleDefs &defs_;
  AstScopedVisitor &visitor_;
  const bool expressions_;
  // Visitors get this by reference and it changes as the walk goes on, so one that needs a state
  // later must copy it.
  Scopes scopes_;
  std::vector<Item> stack_;
};

} // namespace

// Each call starts with a fresh scope stack. `defs` should be built from the same module, since
// scopes are matched to it by name offset alone.
void walk_module(const py::ModModule &module, const ModuleDefs &defs, AstScopedVisitor &visitor) {
  Walker(defs, visitor).run(module);
}

} // namespace torvane::corvik
