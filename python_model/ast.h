// `Ast`: the stateless operations every stage uses on the Python syntax tree. Parsing with
// true file offsets (string annotations parsed in place), the expression-depth test that
// keeps over-deep expressions from the recursive stages, the small structural queries (main
// guard, mangled names, dict flattening, decorator names, irrefutable patterns, `await` and
// `yield` search), node location at an offset, and the walks over assignment targets and
// pattern bindings. Everything here only reads the tree it is given.

#pragma once

#include "python_model/python_version.h"
#include "python_parser/ast.h"
#include "python_parser/parser.h"
#include "python_parser/visitor.h"

#include <optional>
#include <string_view>
#include <vector>

namespace torvane {

struct Ast {
  // ---- Parsing

  // The parser's result plus separate copies of its two error lists.
  struct ModuleParse {
    py::Parsed parsed;
    std::vector<py::ParseError> syntax_errors;
    std::vector<py::UnsupportedSyntaxError> unsupported;
  };
  // Parses a whole module for `version` (major and minor only); notebook sources are parsed
  // in notebook mode. Never fails.
  static ModuleParse parse_with_version(std::string_view contents, PythonVersion version,
                                        py::SourceType source);
  // The same for 3.13, without the token list.
  static py::Parsed parse(std::string_view contents, py::SourceType source);
  // One expression whose node ranges count from `start` (as if `contents` stood at `start`
  // in its file), or the first syntax error.
  static py::ExpressionParseResult parse_expr(std::string_view contents, uint32_t start);
  // The expression written inside a string annotation. A one-part literal whose source equals
  // its value is parsed in place, so the nodes carry their true file offsets; any other is
  // parsed from its value, with ranges counted from just after the first opening quote.
  static py::ExpressionParseResult parse_type_literal(const py::ExprStringLiteral &literal,
                                                      std::string_view module_text);
  // A one-part string literal holding a copy of `text`, at `range`.
  static py::Expr str_expr(py::Arena &arena, std::string_view text, py::TextRange range);

  // ---- Assignment targets and pattern bindings

  // Calls `f(const py::Expr&)` with every leaf of an assignment target, left to right:
  // lists, tuples and starred expressions are containers; a name with an empty identifier or
  // an attribute with an empty name is skipped.
  template <class F> static void expr_assignment_targets(const py::Expr &target, F &&f);
  // Calls `f(const py::ExprName&)` with every name leaf of a target.
  template <class F> static void expr_lvalue(const py::Expr &target, F &&f);
  // Calls `f(const py::Identifier&)` with every identifier a pattern binds: the pattern's own
  // name first, then its sub-patterns (a mapping's rest name before its values).
  template <class F> static void pattern_lvalue(const py::Pattern &pattern, F &&f);

  // ---- Expression depth

  // Expressions nested deeper than this are kept from the recursive stages.
  static constexpr uint32_t kMaxExpressionDepth = 1000;
  // The range of the first sub-expression found below the depth limit (walking with an
  // explicit stack, last child first), or nothing. One expression; `overly_nested_expression`
  // tests a whole body with it.
  static std::optional<py::TextRange> expression_depth_error_impl(const py::Expr &expr);
  // The depth test over every expression of every statement, nested bodies included; the
  // range of the first failure.
  static std::optional<py::TextRange> overly_nested_expression(const py::NodeList<py::Stmt> &body);

  // ---- Locating nodes

  // The nodes covering `offset` (both ends of a range count), innermost first, down one chain:
  // at each level only the first covering child in source order is followed. Empty when no
  // top-level statement covers the offset.
  static std::vector<py::NodeRef> locate_node(const py::ModModule &module, uint32_t offset);
  // The innermost node that strictly encloses `range` (a node with exactly that range is
  // passed over), or nothing.
  static std::optional<py::NodeRef> parent_node(const py::ModModule &module, py::TextRange range);

  // ---- Queries

  // `__name__ == "__main__"` (or `is`), in either order.
  static bool is_main_guard(const py::Expr &test);
  // `__x` but not `__x__`.
  static bool is_mangled_attr(std::string_view name);
  // `_x` but not `__x`.
  static bool is_protected_attr(std::string_view name);
  // The items of a dict display with `**{...}` unpackings of displays inlined, recursively.
  static std::vector<const py::DictItem *>
  flatten_dict_items(const py::NodeList<py::DictItem> &items);
  // The last name of a decorator expression (`c` for `a.b.c(1)(2)`); nothing for others.
  static std::optional<std::string_view> decorator_trailing_name(const py::Expr &expr);
  // Only list/dict/set displays and comprehensions, possibly joined by binary operators.
  static bool contains_only_container_displays(const py::Expr &expr);
  // Whether `pattern` always matches `subject` (guards are not considered).
  static bool pattern_is_irrefutable_for_subject(const py::Pattern &pattern,
                                                 const py::Expr &subject);
  // Whether an `await` appears anywhere in the expression (lambdas and comprehensions
  // included).
  static bool contains_await(const py::Expr &expr);
  // Whether a `yield` appears in the body's own scope (not in nested defs, classes or
  // lambdas).
  static bool body_contains_yield(const py::NodeList<py::Stmt> &body);
};

// Finds `yield` and `yield from` without entering nested scopes (defs, classes, lambdas);
// stops descending once found.
class YieldFinder : public py::Visitor {
public:
  bool found = false;
  void visit_stmt(const py::Stmt &stmt) override;
  void visit_expr(const py::Expr &expr) override;
};

// The search state of `Ast::locate_node`: a source-order walk that enters only the first
// child at each depth that covers the position.
class CoveringNodeVisitor : public py::SourceOrderVisitor {
public:
  explicit CoveringNodeVisitor(uint32_t position_) : position(position_) {}

  uint32_t position;
  // Outermost first.
  std::vector<py::NodeRef> covering_nodes;
  size_t depth = 0;

  py::TraversalSignal enter(py::NodeRef node) override;
  void leave(py::NodeRef node) override;
};

template <class F> void Ast::expr_assignment_targets(const py::Expr &target, F &&f) {
  if (!target) return;
  if (auto *list = target.dyn<py::ExprList>()) {
    for (const auto &e : list->elts) expr_assignment_targets(e, f);
    return;
  }
  if (auto *tuple = target.dyn<py::ExprTuple>()) {
    for (const auto &e : tuple->elts) expr_assignment_targets(e, f);
    return;
  }
  if (target.is<py::ExprStarred>()) {
    const py::Expr *inner = &target.as<py::ExprStarred>().value;
    while (inner->is<py::ExprStarred>()) inner = &inner->as<py::ExprStarred>().value;
    expr_assignment_targets(*inner, f);
    return;
  }
  if (auto *name = target.dyn<py::ExprName>(); name != nullptr && name->id.empty()) return;
  if (auto *attr = target.dyn<py::ExprAttribute>(); attr != nullptr && attr->attr.empty()) return;
  f(target);
}

template <class F> void Ast::expr_lvalue(const py::Expr &target, F &&f) {
  expr_assignment_targets(target, [&](const py::Expr &leaf) {
    if (auto *name = leaf.dyn<py::ExprName>()) f(*name);
  });
}

template <class F> void Ast::pattern_lvalue(const py::Pattern &pattern, F &&f) {
  using K = py::PatternKind;
  if (!pattern) return;
  switch (pattern.kind()) {
  case K::MatchAs: {
    const auto &p = pattern.as<py::PatternMatchAs>();
    if (p.name) f(*p.name);
    pattern_lvalue(p.pattern, f);
    return;
  }
  case K::MatchStar: {
    const auto &p = pattern.as<py::PatternMatchStar>();
    if (p.name) f(*p.name);
    return;
  }
  case K::MatchMapping: {
    const auto &p = pattern.as<py::PatternMatchMapping>();
    if (p.rest) f(*p.rest);
    for (const auto &sub : p.patterns) pattern_lvalue(sub, f);
    return;
  }
  case K::MatchSequence:
    for (const auto &sub : pattern.as<py::PatternMatchSequence>().patterns) pattern_lvalue(sub, f);
    return;
  case K::MatchClass: {
    const auto &args = pattern.as<py::PatternMatchClass>().arguments;
    for (const auto &sub : args.patterns) pattern_lvalue(sub, f);
    for (const auto &kw : args.keywords) pattern_lvalue(kw.pattern, f);
    return;
  }
  case K::MatchOr:
    for (const auto &sub : pattern.as<py::PatternMatchOr>().patterns) pattern_lvalue(sub, f);
    return;
  case K::MatchValue:
  case K::MatchSingleton:
    return;
  }
}

} // namespace torvane
