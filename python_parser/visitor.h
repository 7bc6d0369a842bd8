// The walks over the syntax tree, each with its own fixed order (other stages number keys
// and pick the first reported problem by these orders):
//   * `recurse` / `recurse_mut`: the direct child expressions of an expression;
//   * `recurse_interpolations`: the expressions inside f-/t-string elements;
//   * `recurse_child_stmts` / `recurse_exprs`: a statement's child statements, and the
//     expressions held by a statement and every statement nested in it;
//   * `walk_source_order`: every node in textual order, with enter/leave hooks and skipping;
//   * `Visitor`: the plain visitor with overridable `visit_*` and `walk_*` defaults.
// The source-order walk keeps its work on an explicit stack; the others recurse at most once
// per nesting level, within the parser's nesting cap.

#pragma once

#include "python_parser/ast.h"

#include <vector>

namespace torvane::py {

// ---------------------------------------------------------------------------------------------
// Child expressions of an expression

template <class Elements, class F> void recurse_interpolations(Elements &elements, F &&f) {
  // Literal text elements yield nothing; only interpolations do. An interpolation gives its own
  // expression first and then those in its format spec, so `f"{x:{w}}"` calls f with x and then
  // with w.
  for (auto &el : elements) {
    if (auto *i = el.template dyn<InterpolatedElement>()) {
      f(i->expression);
      // A format spec is itself a list of elements and can hold further interpolations, hence the
      // recursion. The spec is optional, so it is tested before being dereferenced.
      if (i->format_spec) recurse_interpolations(i->format_spec->elements, f);
    }
  }
}

namespace detail {

// Shared body of `recurse` and `recurse_mut`. E carries the constness, while Mut changes only the
// order in the comprehension cases. f is called through its name and never forwarded on, since one
// node can call it many times. The switch has no default, so a compiler that warns about unhandled
// enumerators can point at a newly added kind.
template <bool Mut, class E, class F> void recurse_impl(E &e, F &&f) {
  switch (e.kind()) {
  case ExprKind::BoolOp:
    for (auto &v : e.template as<ExprBoolOp>().values) f(v);
    return;
  case ExprKind::Named: {
    auto &n = e.template as<ExprNamed>();
    f(n.target);
    f(n.value);
    return;
  }
  case ExprKind::BinOp: {
    auto &n = e.template as<ExprBinOp>();
    f(n.left);
    f(n.right);
    return;
  }
  case ExprKind::UnaryOp:
    f(e.template as<ExprUnaryOp>().operand);
    return;
  case ExprKind::Lambda:
    f(e.template as<ExprLambda>().body);
    return;
  case ExprKind::If: {
    auto &n = e.template as<ExprIf>();
    // The condition comes first, as in evaluation and not as in the text: `a if c else b` gives c,
    // a, b.
    f(n.test);
    f(n.body);
    f(n.orelse);
    return;
  }
  case ExprKind::Dict:
    for (auto &item : e.template as<ExprDict>().items) {
      // An unpacking entry such as `**d` has no key, so `{1: a, **d}` gives 1, a, d. The test
      // keeps a null expression from reaching f.
      if (item.key) f(item.key);
      f(item.value);
    }
    return;
  case ExprKind::Set:
    for (auto &x : e.template as<ExprSet>().elts) f(x);
    return;
  case ExprKind::ListComp:
  case ExprKind::SetComp:
  case ExprKind::Generator: {
    // A generic lambda, because the three node types are distinct but share the member names `elt`
    // and `generators`.
    auto visit = [&](auto &n) {
      // Only one of the two `elt` calls is compiled in, so the element is passed once. For `[x + 1
      // for x in xs if ok]` the const walk gives `x + 1`, xs, ok and the mutable walk gives xs,
      // ok, `x + 1`. Code that numbers nodes by visiting order must not swap one walk for the
      // other.
      if constexpr (!Mut) f(n.elt);
      for (auto &c : n.generators) {
        f(c.iter);
        for (auto &i : c.ifs) f(i);
      }
      if constexpr (Mut) f(n.elt);
    };
    if (e.kind() == ExprKind::ListComp)
      visit(e.template as<ExprListComp>());
    else if (e.kind() == ExprKind::SetComp)
      visit(e.template as<ExprSetComp>());
    else
      visit(e.template as<ExprGenerator>());
    return;
  }
  case ExprKind::DictComp: {
    auto &n = e.template as<ExprDictComp>();
    if constexpr (!Mut) {
      // The key may be null here, as in a dict display; then just the value is passed. This block
      // and its twin after the clauses must stay in step, so that both walks give the same set of
      // children.
      if (n.key) f(n.key);
      f(n.value);
    }
    for (auto &c : n.generators) {
      f(c.iter);
      for (auto &i : c.ifs) f(i);
    }
    if constexpr (Mut) {
      if (n.key) f(n.key);
      f(n.value);
    }
    return;
  }
  case ExprKind::Await:
    f(e.template as<ExprAwait>().value);
    return;
  case ExprKind::Yield:
    // A bare `yield` has no value and makes no call.
    if (auto &v = e.template as<ExprYield>().value) f(v);
    return;
  case ExprKind::YieldFrom:
    f(e.template as<ExprYieldFrom>().value);
    return;
  case ExprKind::Compare: {
    auto &n = e.template as<ExprCompare>();
    f(n.left);
    // Operators are not expressions, so a chain comes out flat: `a < b < c` gives a, b, c in a
    // single node.
    for (auto &c : n.comparators) f(c);
    return;
  }
  case ExprKind::Call: {
    auto &n = e.template as<ExprCall>();
    f(n.func);
    // All positional arguments go before all keyword values, whatever their positions: `g(k=1,
    // *rest)` gives g, `*rest`, 1. The class arguments in `recurse_exprs` are merged by position
    // instead, so the two orders differ for such input.
    for (auto &a : n.arguments.args) f(a);
    for (auto &k : n.arguments.keywords) f(k.value);
    return;
  }
  case ExprKind::FString:
    for (auto &part : e.template as<ExprFString>().value) {
      // An implicitly concatenated f-string can contain plain string parts. Those fail the `dyn`
      // test and are passed over, as they hold no expressions.
      if (auto *fs = part.template dyn<FString>()) recurse_interpolations(fs->elements, f);
    }
    return;
  case ExprKind::TString:
    for (auto &part : e.template as<ExprTString>().value) recurse_interpolations(part.elements, f);
    return;
  case ExprKind::Attribute:
    f(e.template as<ExprAttribute>().value);
    return;
  case ExprKind::Subscript: {
    auto &n = e.template as<ExprSubscript>();
    f(n.value);
    f(n.slice);
    return;
  }
  case ExprKind::Starred:
    f(e.template as<ExprStarred>().value);
    return;
  case ExprKind::List:
    for (auto &x : e.template as<ExprList>().elts) f(x);
    return;
  case ExprKind::Tuple:
    for (auto &x : e.template as<ExprTuple>().elts) f(x);
    return;
  case ExprKind::Slice: {
    auto &n = e.template as<ExprSlice>();
    // Each bound is optional: `x[:]` makes no call for the slice, and `x[::2]` gives only the
    // step.
    if (n.lower) f(n.lower);
    if (n.upper) f(n.upper);
    if (n.step) f(n.step);
    return;
  }
  case ExprKind::StringLiteral:
  case ExprKind::BytesLiteral:
  case ExprKind::NumberLiteral:
  case ExprKind::BooleanLiteral:
  case ExprKind::NoneLiteral:
  case ExprKind::EllipsisLiteral:
  case ExprKind::Name:
  case ExprKind::IpyEscapeCommand:
    return;
  }
}

} // namespace detail

// Calls f(const Expr&) on each direct child expression of `e` (never on `e` itself).
template <class F> void recurse(const Expr &e, F &&f) { detail::recurse_impl<false>(e, f); }
// The same children, mutable; comprehensions give their clauses before the element (a dict
// comprehension: clauses, key, value).
template <class F> void recurse_mut(Expr &e, F &&f) { detail::recurse_impl<true>(e, f); }

// The `for` clauses of a list, set or dict comprehension or a generator expression; null for
// any other expression.
inline const NodeList<Comprehension> *comprehension_clauses(const Expr &e) {
  // The result points into `e`, so it is usable only as long as that node lives and its list stays
  // in place. Because of the default branch, a new comprehension kind would silently return null
  // until it is added here.
  switch (e.kind()) {
  case ExprKind::ListComp:
    return &e.as<ExprListComp>().generators;
  case ExprKind::SetComp:
    return &e.as<ExprSetComp>().generators;
  case ExprKind::DictComp:
    return &e.as<ExprDictComp>().generators;
  case ExprKind::Generator:
    return &e.as<ExprGenerator>().generators;
  default:
    return nullptr;
  }
}

// ---------------------------------------------------------------------------------------------
// Statements

// Calls f(const Stmt&) on each direct child statement.
template <class F> void recurse_child_stmts(const Stmt &s, F &&f) {
  // Passes on one level only; a caller that wants deeper statements has to recurse from f. Blocks
  // are given in textual order, and an empty block makes no call.
  auto body = [&](const NodeList<Stmt> &b) {
    for (const Stmt &c : b) f(c);
  };
  switch (s.kind()) {
  case StmtKind::FunctionDef:
    body(s.as<StmtFunctionDef>().body);
    return;
  case StmtKind::ClassDef:
    body(s.as<StmtClassDef>().body);
    return;
  case StmtKind::With:
    body(s.as<StmtWith>().body);
    return;
  case StmtKind::For:
    body(s.as<StmtFor>().body);
    body(s.as<StmtFor>().orelse);
    return;
  case StmtKind::While:
    body(s.as<StmtWhile>().body);
    body(s.as<StmtWhile>().orelse);
    return;
  case StmtKind::If:
    body(s.as<StmtIf>().body);
    // The `else` block is one of these clauses too, which is why there is no separate `orelse` as
    // in loops.
    for (const auto &c : s.as<StmtIf>().elif_else_clauses) body(c.body);
    return;
  case StmtKind::Match:
    for (const auto &c : s.as<StmtMatch>().cases) body(c.body);
    return;
  case StmtKind::Try: {
    auto &t = s.as<StmtTry>();
    body(t.body);
    for (const auto &h : t.handlers) body(h.body);
    body(t.orelse);
    body(t.finalbody);
    return;
  }
  case StmtKind::Return:
  case StmtKind::Delete:
  case StmtKind::TypeAlias:
  case StmtKind::Assign:
  case StmtKind::AugAssign:
  case StmtKind::AnnAssign:
  case StmtKind::Raise:
  case StmtKind::Assert:
  case StmtKind::Import:
  case StmtKind::ImportFrom:
  case StmtKind::Global:
  case StmtKind::Nonlocal:
  case StmtKind::Expr:
  case StmtKind::Pass:
  case StmtKind::Break:
  case StmtKind::Continue:
  case StmtKind::IpyEscapeCommand:
    return;
  }
}

// Calls f(const Expr&) on the expressions of a pattern, in order.
template <class F> void recurse_pattern_exprs(const Pattern &p, F &&f) {
  // Nested patterns are flattened: f sees just the expressions, not which pattern they came from.
  // Capture names are not expressions, so `case [1, x]` gives only 1.
  switch (p.kind()) {
  case PatternKind::MatchValue:
    f(p.as<PatternMatchValue>().value);
    return;
  case PatternKind::MatchSingleton:
  case PatternKind::MatchStar:
    return;
  case PatternKind::MatchSequence:
    for (const Pattern &c : p.as<PatternMatchSequence>().patterns) recurse_pattern_exprs(c, f);
    return;
  case PatternKind::MatchOr:
    for (const Pattern &c : p.as<PatternMatchOr>().patterns) recurse_pattern_exprs(c, f);
    return;
  case PatternKind::MatchMapping: {
    auto &m = p.as<PatternMatchMapping>();
    // Keys and value patterns are parallel lists, interleaved to follow the text: `{"a": 1, "b":
    // 2}` gives "a", 1, "b", 2. The size test allows for fewer patterns than keys; an unpaired key
    // is still passed.
    for (uint32_t i = 0; i < m.keys.size(); ++i) {
      f(m.keys[i]);
      if (i < m.patterns.size()) recurse_pattern_exprs(m.patterns[i], f);
    }
    return;
  }
  case PatternKind::MatchClass: {
    auto &c = p.as<PatternMatchClass>();
    f(c.cls);
    const auto &pos = c.arguments.patterns;
    const auto &kw = c.arguments.keywords;
    uint32_t i = 0, j = 0;
    // Merges two lists, each taken as already ordered, by start offset. In `P(x=0, 1)` the keyword
    // starts at 2 and the positional at 7, so 0 is given before 1. The exhausted-list tests come
    // before the comparison so that neither list is indexed past its end.
    while (i < pos.size() || j < kw.size()) {
      if (j >= kw.size() || (i < pos.size() && pos[i].range().start < kw[j].range.start)) {
        recurse_pattern_exprs(pos[i++], f);
      } else {
        recurse_pattern_exprs(kw[j++].pattern, f);
      }
    }
    return;
  }
  case PatternKind::MatchAs:
    // The inner pattern is null for a bare capture such as `case n`, which then gives nothing;
    // `case 1 as n` gives 1.
    if (const Pattern &inner = p.as<PatternMatchAs>().pattern) recurse_pattern_exprs(inner, f);
    return;
  }
}

namespace detail {

// Takes f as an lvalue reference because its callers pass their own named f on. A null list means
// the declaration has no type parameters. A bound precedes its default, as in `T: int = str`,
// which gives int and then str.
template <class F> void type_param_exprs(const Box<TypeParams> &tp, F &f) {
  if (!tp) return;
  for (const TypeParam &p : tp->type_params) {
    if (auto *v = p.dyn<TypeParamTypeVar>()) {
      if (v->bound) f(v->bound);
      if (v->default_value) f(v->default_value);
    } else if (auto *s = p.dyn<TypeParamParamSpec>()) {
      if (s->default_value) f(s->default_value);
    } else if (auto *t = p.dyn<TypeParamTypeVarTuple>()) {
      if (t->default_value) f(t->default_value);
    }
  }
}

} // namespace detail

// Calls f(const Expr&) on each expression held directly by `s` and, recursively, by every
// statement nested in it, in source order; expressions are not entered.
template <class F> void recurse_exprs(const Stmt &s, F &&f) {
  // Re-enters the function for nested statements with the same f object, not a copy, so state kept
  // in f carries across all levels and calls follow the text.
  auto body = [&](const NodeList<Stmt> &b) {
    for (const Stmt &c : b) recurse_exprs(c, f);
  };
  // For the fields that may be absent; it keeps null expressions away from f.
  auto opt = [&](const Expr &e) {
    if (e) f(e);
  };
  switch (s.kind()) {
  case StmtKind::FunctionDef: {
    auto &n = s.as<StmtFunctionDef>();
    for (const Decorator &d : n.decorator_list) f(d.expression);
    detail::type_param_exprs(n.type_params, f);
    if (n.parameters) {
      const Parameters &p = *n.parameters;
      // Keeps each annotation next to its default: `def g(a: int = 1, *r: str, k=2)` gives int, 1,
      // str, 2. `Visitor::walk_parameters` uses a different order, with all defaults ahead of the
      // annotations.
      auto pd = [&](const ParameterWithDefault &x) {
        opt(x.parameter.annotation);
        opt(x.default_value);
      };
      for (const auto &x : p.posonlyargs) pd(x);
      for (const auto &x : p.args) pd(x);
      if (p.vararg) opt(p.vararg->annotation);
      for (const auto &x : p.kwonlyargs) pd(x);
      if (p.kwarg) opt(p.kwarg->annotation);
    }
    opt(n.returns);
    body(n.body);
    return;
  }
  case StmtKind::ClassDef: {
    auto &n = s.as<StmtClassDef>();
    for (const Decorator &d : n.decorator_list) f(d.expression);
    detail::type_param_exprs(n.type_params, f);
    if (n.arguments) {
      const auto &args = n.arguments->args;
      const auto &kws = n.arguments->keywords;
      uint32_t i = 0, j = 0;
      // Positional bases and keywords are merged by start offset, so `class C(metaclass=M,
      // *bases)` gives M and then `*bases`. On an equal offset the keyword would go first.
      while (i < args.size() || j < kws.size()) {
        if (j >= kws.size() || (i < args.size() && args[i].range().start < kws[j].range.start)) {
          f(args[i++]);
        } else {
          f(kws[j++].value);
        }
      }
    }
    body(n.body);
    return;
  }
  case StmtKind::Return:
    opt(s.as<StmtReturn>().value);
    return;
  case StmtKind::Delete:
    for (const Expr &t : s.as<StmtDelete>().targets) f(t);
    return;
  case StmtKind::TypeAlias: {
    auto &n = s.as<StmtTypeAlias>();
    f(n.name);
    detail::type_param_exprs(n.type_params, f);
    f(n.value);
    return;
  }
  case StmtKind::Assign: {
    auto &n = s.as<StmtAssign>();
    // Targets go before the value, in textual and not evaluation order: `a = b = c` gives a, b, c.
    for (const Expr &t : n.targets) f(t);
    f(n.value);
    return;
  }
  case StmtKind::AugAssign:
    f(s.as<StmtAugAssign>().target);
    f(s.as<StmtAugAssign>().value);
    return;
  case StmtKind::AnnAssign: {
    auto &n = s.as<StmtAnnAssign>();
    f(n.target);
    f(n.annotation);
    opt(n.value);
    return;
  }
  case StmtKind::For: {
    auto &n = s.as<StmtFor>();
    f(n.target);
    f(n.iter);
    body(n.body);
    body(n.orelse);
    return;
  }
  case StmtKind::While: {
    auto &n = s.as<StmtWhile>();
    f(n.test);
    body(n.body);
    body(n.orelse);
    return;
  }
  case StmtKind::If: {
    auto &n = s.as<StmtIf>();
    f(n.test);
    body(n.body);
    for (const auto &c : n.elif_else_clauses) {
      // The test is null for an `else` clause, which then contributes only its body.
      opt(c.test);
      body(c.body);
    }
    return;
  }
  case StmtKind::With: {
    auto &n = s.as<StmtWith>();
    for (const WithItem &i : n.items) {
      f(i.context_expr);
      opt(i.optional_vars);
    }
    body(n.body);
    return;
  }
  case StmtKind::Match: {
    auto &n = s.as<StmtMatch>();
    f(n.subject);
    for (const MatchCase &c : n.cases) {
      // Pattern, guard and body are finished for one case before the next begins, so the
      // expressions of different cases never mix.
      recurse_pattern_exprs(c.pattern, f);
      opt(c.guard);
      body(c.body);
    }
    return;
  }
  case StmtKind::Raise:
    opt(s.as<StmtRaise>().exc);
    opt(s.as<StmtRaise>().cause);
    return;
  case StmtKind::Try: {
    auto &n = s.as<StmtTry>();
    body(n.body);
    for (const ExceptHandler &h : n.handlers) {
      // A bare `except:` has no type, so only its body is walked.
      opt(h.type);
      body(h.body);
    }
    body(n.orelse);
    body(n.finalbody);
    return;
  }
  case StmtKind::Assert:
    f(s.as<StmtAssert>().test);
    opt(s.as<StmtAssert>().msg);
    return;
  case StmtKind::Expr:
    f(s.as<StmtExpr>().value);
    return;
  // These hold no expression for f: imports, `global` and `nonlocal` carry names, not expression
  // nodes.
  case StmtKind::Import:
  case StmtKind::ImportFrom:
  case StmtKind::Global:
  case StmtKind::Nonlocal:
  case StmtKind::Pass:
  case StmtKind::Break:
  case StmtKind::Continue:
  case StmtKind::IpyEscapeCommand:
    return;
  }
}

// Positional and keyword arguments merged by source position.
std::vector<NodeRef> arguments_source_order(const Arguments &arguments);

// ---------------------------------------------------------------------------------------------
// Source-order visitor

enum class TraversalSignal : uint8_t { Traverse, Skip };

// Interface for `walk_source_order`. Since leave also follows a skipped node, a visitor can push
// in enter and pop in leave and stay balanced whichever signal it returns.
class SourceOrderVisitor {
public:
  virtual ~SourceOrderVisitor() = default;
  // Called before a node's children; Skip leaves them out (leave is still called).
  virtual TraversalSignal enter(NodeRef node) {
    (void)node;
    // The default descends everywhere, so a subclass overrides enter only to observe nodes or to
    // prune them.
    return TraversalSignal::Traverse;
  }
  virtual void leave(NodeRef node) { (void)node; }
};

// Appends the children of `node` in textual order.
void source_order_children(NodeRef node, std::vector<NodeRef> &out);
// Walks the module's statements (the module itself is not entered).
void walk_source_order(const ModModule &module, SourceOrderVisitor &visitor);
// Walks `node` and everything below it.
void walk_source_order(NodeRef node, SourceOrderVisitor &visitor);

// ---------------------------------------------------------------------------------------------
// Plain visitor

class Visitor {
public:
  virtual ~Visitor() = default;
  // The virtual `visit_*` methods are the hooks, and by default each hands its node to the
  // matching `walk_*`. An override that does not call that `walk_*` cuts the walk off below the
  // node; calling it before or after its own work gives parent-first or child-first handling.
  virtual void visit_stmt(const Stmt &s) { walk_stmt(s); }
  virtual void visit_expr(const Expr &e) { walk_expr(e); }
  virtual void visit_parameters(const Parameters &p) { walk_parameters(p); }
  virtual void visit_parameter(const Parameter &p) { walk_parameter(p); }
  virtual void visit_keyword(const Keyword &k) { walk_keyword(k); }
  virtual void visit_comprehension(const Comprehension &c) { walk_comprehension(c); }
  virtual void visit_pattern(const Pattern &p) { walk_pattern(p); }
  virtual void visit_match_case(const MatchCase &c) { walk_match_case(c); }
  virtual void visit_except_handler(const ExceptHandler &h) { walk_except_handler(h); }
  virtual void visit_type_params(const TypeParams &t) { walk_type_params(t); }
  virtual void visit_decorator(const Decorator &d) { walk_decorator(d); }
  // The one hook without a `walk_*` partner, so an override has no default to call.
  virtual void visit_alias(const Alias &a) { (void)a; }
  virtual void visit_with_item(const WithItem &w) { walk_with_item(w); }
  virtual void visit_elif_else_clause(const ElifElseClause &c) { walk_elif_else_clause(c); }
  virtual void visit_arguments(const Arguments &a) { walk_arguments(a); }
  virtual void visit_interpolated_string_element(const InterpolatedElement &e) {
    walk_interpolated_string_element(e);
  }

  // Not virtual, but it goes through `visit_stmt`, so an override of that hook sees each statement
  // of the block in order.
  void visit_body(const NodeList<Stmt> &body) {
    for (const Stmt &s : body) visit_stmt(s);
  }

  // The `walk_*` methods are not virtual. An override of `visit_stmt` can therefore call
  // `walk_stmt` on the same node without being dispatched straight back into itself, whereas
  // calling `visit_stmt` there would recurse without end.
  void walk_stmt(const Stmt &s);
  void walk_expr(const Expr &e);
  // All defaults (posonly, args, kwonly), then all annotations (vararg and kwarg included).
  void walk_parameters(const Parameters &p);
  void walk_parameter(const Parameter &p);
  void walk_keyword(const Keyword &k);
  void walk_comprehension(const Comprehension &c);
  void walk_pattern(const Pattern &p);
  void walk_match_case(const MatchCase &c);
  void walk_except_handler(const ExceptHandler &h);
  void walk_type_params(const TypeParams &t);
  void walk_decorator(const Decorator &d);
  void walk_with_item(const WithItem &w);
  void walk_elif_else_clause(const ElifElseClause &c);
  void walk_arguments(const Arguments &a);
  void walk_interpolated_string_element(const InterpolatedElement &e);

private:
  void walk_elements(const NodeList<InterpolatedStringElement> &elements);
};

} // namespace torvane::py
