// File: python_model/internal/stmt_walk.h
//
// The expressions a statement holds directly, and its nested statements, in source order:
// decorators, type parameters (bound, then default), parameters (annotation, then default,
// in source order), returns, bases and keyword values merged by position, targets before
// values, tests before bodies, match subjects, case patterns' expressions and guards.

#pragma once

#include "python_model/internal/expr_children.h"

#include <algorithm>
#include <vector>

namespace torvane::ast_walk {

// `tp` is null when the statement has no type parameters. Only a TypeVar can carry a bound; the
// other two kinds contribute at most a default. `[T: A = B, **P = C]` reports `A`, `B`, `C`.
template <class F> void type_param_exprs(const py::TypeParams *tp, F &f) {
  if (tp == nullptr) return;
  for (const auto &p : tp->type_params) {
    if (auto *tv = p.dyn<py::TypeParamTypeVar>()) {
      if (tv->bound) f(tv->bound);
      if (tv->default_value) f(tv->default_value);
    } else if (auto *ps = p.dyn<py::TypeParamParamSpec>()) {
      if (ps->default_value) f(ps->default_value);
    } else if (auto *tt = p.dyn<py::TypeParamTypeVarTuple>()) {
      if (tt->default_value) f(tt->default_value);
    }
  }
}

// The lists are visited in the order Python's grammar requires them to be written, so no sorting
// is needed. `def f(a: A = 1, *b: B, c: C = 2)` reports `A`, `1`, `B`, `C`, `2`.
template <class F> void parameter_exprs(const py::Parameters *params, F &f) {
  if (params == nullptr) return;
  auto with_default = [&](const py::ParameterWithDefault &p) {
    if (p.parameter.annotation) f(p.parameter.annotation);
    if (p.default_value) f(p.default_value);
  };
  for (const auto &p : params->posonlyargs) with_default(p);
  for (const auto &p : params->args) with_default(p);
  if (params->vararg && params->vararg->annotation) f(params->vararg->annotation);
  for (const auto &p : params->kwonlyargs) with_default(p);
  if (params->kwarg && params->kwarg->annotation) f(params->kwarg->annotation);
}

// Bases and keyword values of a class, merged by source position.
template <class F> void argument_exprs_in_source_order(const py::Arguments &args, F &f) {
  // Holds pointers into `args`, not copies, so the callback receives the tree's own nodes.
  std::vector<const py::Expr *> all;
  all.reserve(args.len());
  for (const auto &a : args.args) all.push_back(&a);
  for (const auto &k : args.keywords) all.push_back(&k.value);
  // A keyword is ordered by where its value starts, which gives the same order as its name would,
  // since no other argument lies between the two. For `class C(metaclass=M, *bases)` the result is
  // `M`, then `*bases`.
  std::stable_sort(all.begin(), all.end(), [](const py::Expr *a, const py::Expr *b) {
    return a->range().start < b->range().start;
  });
  for (const py::Expr *e : all) f(*e);
}

template <class F> void pattern_exprs(const py::Pattern &p, F &f) {
  // An absent pattern is normal: the MatchAs case passes its inner pattern on unchecked, and a
  // plain capture such as `case x` has none.
  if (!p) return;
  switch (p.kind()) {
  case py::PatternKind::MatchValue:
    f(p.as<py::PatternMatchValue>().value);
    return;
  case py::PatternKind::MatchSequence:
    for (const auto &s : p.as<py::PatternMatchSequence>().patterns) pattern_exprs(s, f);
    return;
  case py::PatternKind::MatchOr:
    for (const auto &s : p.as<py::PatternMatchOr>().patterns) pattern_exprs(s, f);
    return;
  case py::PatternKind::MatchMapping: {
    const auto &m = p.as<py::PatternMatchMapping>();
    // Each key is followed by the expressions of its own pattern: `{"a": 1, "b": x}` reports
    // `"a"`, `1`, `"b"`. The bound check means a key without a matching pattern is still reported
    // and nothing is read past the end.
    for (size_t i = 0; i < m.keys.size(); ++i) {
      f(m.keys[i]);
      if (i < m.patterns.size()) pattern_exprs(m.patterns[i], f);
    }
    return;
  }
  case py::PatternKind::MatchClass: {
    const auto &c = p.as<py::PatternMatchClass>();
    f(c.cls);
    // Positional and keyword sub-patterns live in separate lists, so they are merged by start
    // position before recursing. `Point(0, y=1)` reports `Point`, `0`, `1`.
    std::vector<const py::Pattern *> subs;
    for (const auto &s : c.arguments.patterns) subs.push_back(&s);
    for (const auto &k : c.arguments.keywords) subs.push_back(&k.pattern);
    std::stable_sort(subs.begin(), subs.end(), [](const py::Pattern *a, const py::Pattern *b) {
      return a->range().start < b->range().start;
    });
    for (const py::Pattern *s : subs) pattern_exprs(*s, f);
    return;
  }
  case py::PatternKind::MatchAs:
    pattern_exprs(p.as<py::PatternMatchAs>().pattern, f);
    return;
  // Neither holds an expression: a singleton is a constant, and a star pattern at most binds a
  // name.
  case py::PatternKind::MatchSingleton:
  case py::PatternKind::MatchStar:
    return;
  }
}

// Calls `on_expr(const py::Expr&)` on each expression `s` holds directly and
// `on_stmt(const py::Stmt&)` on each nested statement, interleaved in source order.
template <class E, class S> void for_each_part(const py::Stmt &s, E &&on_expr, S &&on_stmt) {
  // Filters out absent expressions, so the cases below can pass optional slots directly, such as
  // the value of a bare `return`. The helpers above take this lambda by non-const reference, hence
  // the name.
  auto e = [&](const py::Expr &x) {
    if (x) on_expr(x);
  };
  // Hands over each nested statement without descending into it. Recursion is the caller's choice,
  // made by calling for_each_part again from `on_stmt`.
  auto body = [&](const py::NodeList<py::Stmt> &b) {
    for (const auto &st : b) on_stmt(st);
  };
  switch (s.kind()) {
  // Decorators, annotations and defaults go through the same callbacks as everything else, with no
  // mark where the function's own scope starts. A caller tracking scopes must handle this kind
  // separately.
  case py::StmtKind::FunctionDef: {
    const auto &d = s.as<py::StmtFunctionDef>();
    for (const auto &dec : d.decorator_list) e(dec.expression);
    type_param_exprs(d.type_params.get(), e);
    parameter_exprs(d.parameters.get(), e);
    e(d.returns);
    body(d.body);
    return;
  }
  case py::StmtKind::ClassDef: {
    const auto &d = s.as<py::StmtClassDef>();
    for (const auto &dec : d.decorator_list) e(dec.expression);
    type_param_exprs(d.type_params.get(), e);
    // `class C:` has no argument list at all, so the pointer is tested before it is dereferenced.
    if (d.arguments) argument_exprs_in_source_order(*d.arguments, e);
    body(d.body);
    return;
  }
  case py::StmtKind::Return:
    e(s.as<py::StmtReturn>().value);
    return;
  case py::StmtKind::Delete:
    for (const auto &t : s.as<py::StmtDelete>().targets) e(t);
    return;
  case py::StmtKind::TypeAlias: {
    const auto &a = s.as<py::StmtTypeAlias>();
    e(a.name);
    type_param_exprs(a.type_params.get(), e);
    e(a.value);
    return;
  }
  // `a = b = v` reports `a`, `b`, `v`. Python evaluates `v` first, so this order must not be taken
  // for evaluation order; the same goes for the target and iterable of a `for`.
  case py::StmtKind::Assign:
    for (const auto &t : s.as<py::StmtAssign>().targets) e(t);
    e(s.as<py::StmtAssign>().value);
    return;
  case py::StmtKind::AugAssign:
    e(s.as<py::StmtAugAssign>().target);
    e(s.as<py::StmtAugAssign>().value);
    return;
  case py::StmtKind::AnnAssign: {
    const auto &a = s.as<py::StmtAnnAssign>();
    e(a.target);
    e(a.annotation);
    e(a.value);
    return;
  }
  case py::StmtKind::For: {
    const auto &f = s.as<py::StmtFor>();
    e(f.target);
    e(f.iter);
    body(f.body);
    body(f.orelse);
    return;
  }
  case py::StmtKind::While: {
    const auto &w = s.as<py::StmtWhile>();
    e(w.test);
    body(w.body);
    body(w.orelse);
    return;
  }
  case py::StmtKind::If: {
    const auto &i = s.as<py::StmtIf>();
    e(i.test);
    body(i.body);
    // An `else` is a clause without a test, which `e` drops. `if a: p` / `elif b: q` / `else: r`
    // therefore gives `a`, `p`, `b`, `q`, `r`, with expressions and statements interleaved.
    for (const auto &clause : i.elif_else_clauses) {
      e(clause.test);
      body(clause.body);
    }
    return;
  }
  case py::StmtKind::With: {
    const auto &w = s.as<py::StmtWith>();
    // `with a as b, c:` reports `a`, `b`, `c`; the missing target of the second item is dropped.
    for (const auto &item : w.items) {
      e(item.context_expr);
      e(item.optional_vars);
    }
    body(w.body);
    return;
  }
  case py::StmtKind::Match: {
    const auto &m = s.as<py::StmtMatch>();
    e(m.subject);
    for (const auto &c : m.cases) {
      pattern_exprs(c.pattern, e);
      e(c.guard);
      body(c.body);
    }
    return;
  }
  case py::StmtKind::Raise:
    e(s.as<py::StmtRaise>().exc);
    e(s.as<py::StmtRaise>().cause);
    return;
  case py::StmtKind::Try: {
    const auto &t = s.as<py::StmtTry>();
    body(t.body);
    // A bare `except:` has no type, so only its body is reported.
    for (const auto &h : t.handlers) {
      e(h.type);
      body(h.body);
    }
    body(t.orelse);
    body(t.finalbody);
    return;
  }
  case py::StmtKind::Assert:
    e(s.as<py::StmtAssert>().test);
    e(s.as<py::StmtAssert>().msg);
    return;
  case py::StmtKind::Expr:
    e(s.as<py::StmtExpr>().value);
    return;
  // These hold no expression nodes and no nested statements. Names they mention, as in `global x`
  // or `import m`, are not reported, so a caller interested in bindings must look at the statement
  // itself.
  case py::StmtKind::Import:
  case py::StmtKind::ImportFrom:
  case py::StmtKind::Global:
  case py::StmtKind::Nonlocal:
  case py::StmtKind::Pass:
  case py::StmtKind::Break:
  case py::StmtKind::Continue:
  case py::StmtKind::IpyEscapeCommand:
    return;
  }
}

} // namespace torvane::ast_walk
