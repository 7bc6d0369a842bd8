// File: python_model/internal/expr_children.h
//
// The direct sub-expressions of an expression in the order of the shared sub-expression
// walk: lambda bodies only, conditional test first, comprehension elements before their
// clauses (iterables and conditions, never targets), call positionals before keyword values,
// and the interpolations of f- and t-strings with their format specifications.

#pragma once

#include "python_parser/ast.h"

namespace torvane::ast_walk {

template <class F>
void for_each_interpolation(const py::NodeList<py::InterpolatedStringElement> &elements, F &f);

// Reports each clause's iterable, then its conditions. For `[x for x in a if b for y in c]` the
// callback sees `a`, `b`, `c`. Nothing is tested for presence here: that is left to the callback,
// which for_each_child wraps for the purpose.
template <class F> void for_each_clause(const py::NodeList<py::Comprehension> &generators, F &f) {
  for (const auto &g : generators) {
    f(g.iter);
    for (const auto &cond : g.ifs) f(cond);
  }
}

// Literal text elements are skipped. A format specification may hold interpolations of its own, so
// the function recurses into it after the expression: `f"{a:{b}}"` reports `a`, then `b`.
template <class F>
void for_each_interpolation(const py::NodeList<py::InterpolatedStringElement> &elements, F &f) {
  for (const auto &element : elements) {
    auto *interp = element.dyn<py::InterpolatedElement>();
    if (interp == nullptr) continue;
    f(interp->expression);
    if (interp->format_spec) for_each_interpolation(interp->format_spec->elements, f);
  }
}

// Calls `f(const py::Expr&)` on each direct child of `e` that is present.
template <class F> void for_each_child(const py::Expr &e, F &&f) {
  // Drops absent children, so the cases below can pass optional slots unchecked, such as the value
  // of a bare `yield`. It is a named object because the helpers above take the callback by
  // non-const reference, which a temporary lambda could not bind to.
  auto g = [&](const py::Expr &c) {
    if (c) f(c);
  };
  auto list = [&](const py::NodeList<py::Expr> &l) {
    for (const auto &c : l) g(c);
  };
  // Goes one level down only; a caller wanting the whole tree must call for_each_child again from
  // its callback. There is no default case, so a compiler that warns about unhandled enumerators
  // can point out a new kind.
  switch (e.kind()) {
  case py::ExprKind::BoolOp:
    list(e.as<py::ExprBoolOp>().values);
    return;
  case py::ExprKind::Named:
    g(e.as<py::ExprNamed>().target);
    g(e.as<py::ExprNamed>().value);
    return;
  case py::ExprKind::BinOp:
    g(e.as<py::ExprBinOp>().left);
    g(e.as<py::ExprBinOp>().right);
    return;
  case py::ExprKind::UnaryOp:
    g(e.as<py::ExprUnaryOp>().operand);
    return;
  // Parameter defaults and annotations are not reported. A caller that needs them must visit the
  // parameters itself, as parameter_exprs in stmt_walk.h does for functions.
  case py::ExprKind::Lambda:
    g(e.as<py::ExprLambda>().body);
    return;
  // Evaluation order, not source order: `a if t else b` reports `t`, `a`, `b`.
  case py::ExprKind::If: {
    const auto &x = e.as<py::ExprIf>();
    g(x.test);
    g(x.body);
    g(x.orelse);
    return;
  }
  case py::ExprKind::Dict:
    for (const auto &item : e.as<py::ExprDict>().items) {
      g(item.key);
      g(item.value);
    }
    return;
  case py::ExprKind::Set:
    list(e.as<py::ExprSet>().elts);
    return;
  // For `[x + 1 for x in xs if x]` the order is `x + 1`, `xs`, `x`. The callback gets no sign of
  // where the comprehension's scope begins, so scope tracking has to be done by the caller.
  case py::ExprKind::ListComp:
    g(e.as<py::ExprListComp>().elt);
    for_each_clause(e.as<py::ExprListComp>().generators, g);
    return;
  case py::ExprKind::SetComp:
    g(e.as<py::ExprSetComp>().elt);
    for_each_clause(e.as<py::ExprSetComp>().generators, g);
    return;
  case py::ExprKind::DictComp: {
    const auto &x = e.as<py::ExprDictComp>();
    g(x.key);
    g(x.value);
    for_each_clause(x.generators, g);
    return;
  }
  case py::ExprKind::Generator:
    g(e.as<py::ExprGenerator>().elt);
    for_each_clause(e.as<py::ExprGenerator>().generators, g);
    return;
  case py::ExprKind::Await:
    g(e.as<py::ExprAwait>().value);
    return;
  case py::ExprKind::Yield:
    g(e.as<py::ExprYield>().value);
    return;
  case py::ExprKind::YieldFrom:
    g(e.as<py::ExprYieldFrom>().value);
    return;
  case py::ExprKind::Compare:
    g(e.as<py::ExprCompare>().left);
    list(e.as<py::ExprCompare>().comparators);
    return;
  // Source order is lost when a keyword precedes a positional: `f(k=a, *b)` reports `f`, `*b`,
  // `a`. Class arguments differ, being merged by position in argument_exprs_in_source_order.
  case py::ExprKind::Call: {
    const auto &x = e.as<py::ExprCall>();
    g(x.func);
    list(x.arguments.args);
    for (const auto &kw : x.arguments.keywords) g(kw.value);
    return;
  }
  case py::ExprKind::FString:
    for (const auto &part : e.as<py::ExprFString>().value) {
      // A part that is not a py::FString, as can occur in an implicit concatenation, gives a null
      // pointer here and is skipped.
      if (auto *fs = part.dyn<py::FString>()) for_each_interpolation(fs->elements, g);
    }
    return;
  case py::ExprKind::TString:
    for (const auto &part : e.as<py::ExprTString>().value) for_each_interpolation(part.elements, g);
    return;
  case py::ExprKind::Attribute:
    g(e.as<py::ExprAttribute>().value);
    return;
  case py::ExprKind::Subscript:
    g(e.as<py::ExprSubscript>().value);
    g(e.as<py::ExprSubscript>().slice);
    return;
  case py::ExprKind::Starred:
    g(e.as<py::ExprStarred>().value);
    return;
  case py::ExprKind::List:
    list(e.as<py::ExprList>().elts);
    return;
  case py::ExprKind::Tuple:
    list(e.as<py::ExprTuple>().elts);
    return;
  case py::ExprKind::Slice: {
    const auto &x = e.as<py::ExprSlice>();
    g(x.lower);
    g(x.upper);
    g(x.step);
    return;
  }
  case py::ExprKind::StringLiteral:
  case py::ExprKind::BytesLiteral:
  case py::ExprKind::NumberLiteral:
  case py::ExprKind::BooleanLiteral:
  case py::ExprKind::NoneLiteral:
  case py::ExprKind::EllipsisLiteral:
  case py::ExprKind::Name:
  case py::ExprKind::IpyEscapeCommand:
    return;
  }
}

} // namespace torvane::ast_walk
