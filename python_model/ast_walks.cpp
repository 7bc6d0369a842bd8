/*
 * Searches syntax trees for excessive nesting, await and yield. The depth and await searches keep
 * pending nodes in a vector instead of recursing, so deep input does not use up the call stack.
 * The yield search is a visitor that sets a found flag, which stops further visits and is read at
 * the end.
 */
#include "python_model/ast.h"

#include <utility>
#include <vector>

namespace torvane {

namespace {

struct DepthItem {
  const py::Expr *expr;
  uint32_t depth;
};

// Runs the depth test on `expr` with the caller's stack, which is left empty.
std::optional<py::TextRange> depth_test(const py::Expr &expr, std::vector<DepthItem> &stack) {
  stack.push_back({&expr, 1});
  while (!stack.empty()) {
    DepthItem item = stack.back();
    stack.pop_back();
    // The root has depth 1, so with a limit of 1000 a node at 1001 fails.
    if (item.depth > Ast::kMaxExpressionDepth) {
      // The next expression tested may share this stack, so leftovers would be counted into its
      // walk.
      stack.clear();
      return item.expr->range();
    }
    py::recurse(*item.expr, [&](const py::Expr &c) { stack.push_back({&c, item.depth + 1}); });
  }
  return std::nullopt;
}

} // namespace

std::optional<py::TextRange> Ast::expression_depth_error_impl(const py::Expr &expr) {
  std::vector<DepthItem> stack;
  return depth_test(expr, stack);
}

std::optional<py::TextRange> Ast::overly_nested_expression(const py::NodeList<py::Stmt> &body) {
  std::vector<DepthItem> stack;
  std::optional<py::TextRange> failure;
  for (const auto &stmt : body) {
    py::recurse_exprs(stmt, [&](const py::Expr &e) {
      // Once one expression failed, the rest are not examined.
      if (!failure) failure = depth_test(e, stack);
    });
    if (failure) return failure;
  }
  return std::nullopt;
}

bool Ast::contains_await(const py::Expr &expr) {
  std::vector<const py::Expr *> stack{&expr};
  while (!stack.empty()) {
    const py::Expr *e = stack.back();
    stack.pop_back();
    if (e->is<py::ExprAwait>()) return true;
    // Lambdas and comprehensions are entered too, so lambda: await g counts.
    py::recurse(*e, [&](const py::Expr &c) { stack.push_back(&c); });
  }
  return false;
}

void YieldFinder::visit_expr(const py::Expr &expr) {
  if (found) return;
  if (expr.is<py::ExprYield>() || expr.is<py::ExprYieldFrom>()) {
    found = true;
    return;
  }
  // A yield inside a lambda belongs to the lambda, not to the body searched.
  if (expr.is<py::ExprLambda>()) return;
  walk_expr(expr);
}

void YieldFinder::visit_stmt(const py::Stmt &stmt) {
  if (found) return;
  if (stmt.is<py::StmtFunctionDef>() || stmt.is<py::StmtClassDef>()) return;
  walk_stmt(stmt);
}

bool Ast::body_contains_yield(const py::NodeList<py::Stmt> &body) {
  YieldFinder finder;
  for (const auto &s : body) {
    finder.visit_stmt(s);
    if (finder.found) break;
  }
  return finder.found;
}

} // namespace torvane
