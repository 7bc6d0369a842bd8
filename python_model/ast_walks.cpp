#include "python_model/ast.h"

#include "python_model/internal/expr_children.h"
#include "python_model/internal/stmt_walk.h"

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
    if (item.depth > Ast::kMaxExpressionDepth) {
      stack.clear();
      return item.expr->range();
    }
    ast_walk::for_each_child(*item.expr, [&](const py::Expr &c) {
      stack.push_back({&c, item.depth + 1});
    });
  }
  return std::nullopt;
}

} // namespace

std::optional<py::TextRange> Ast::expression_depth_error_impl(const py::Expr &expr) {
  std::vector<DepthItem> stack;
  return depth_test(expr, stack);
}

std::optional<py::TextRange> Ast::overly_nested_expression(const py::NodeList<py::Stmt> &body) {
  // One work list of statements and expressions in source order; statements nest as deep as
  // the parser allows, so nothing here recurses.
  struct Part {
    const py::Stmt *stmt;
    const py::Expr *expr;
  };
  std::vector<DepthItem> stack;
  std::vector<Part> pending;
  std::vector<Part> parts;
  for (size_t i = body.size(); i-- > 0;) pending.push_back({&body[i], nullptr});
  while (!pending.empty()) {
    Part part = pending.back();
    pending.pop_back();
    if (part.expr != nullptr) {
      if (auto failure = depth_test(*part.expr, stack)) return failure;
      continue;
    }
    parts.clear();
    ast_walk::for_each_part(
        *part.stmt,
        [&](const py::Expr &e) {
          parts.push_back({nullptr, &e});
        },
        [&](const py::Stmt &st) {
          parts.push_back({&st, nullptr});
        });
    for (size_t i = parts.size(); i-- > 0;) pending.push_back(parts[i]);
  }
  return std::nullopt;
}

bool Ast::contains_await(const py::Expr &expr) {
  std::vector<const py::Expr *> stack{&expr};
  while (!stack.empty()) {
    const py::Expr *e = stack.back();
    stack.pop_back();
    if (e->is<py::ExprAwait>()) return true;
    ast_walk::for_each_child(*e, [&](const py::Expr &c) { stack.push_back(&c); });
  }
  return false;
}

void YieldFinder::visit_expr(const py::Expr &expr) {
  if (found || !expr) return;
  if (expr.is<py::ExprYield>() || expr.is<py::ExprYieldFrom>()) {
    found = true;
    return;
  }
  if (expr.is<py::ExprLambda>()) return;
  ast_walk::for_each_child(expr, [&](const py::Expr &c) { visit_expr(c); });
}

void YieldFinder::visit_stmt(const py::Stmt &stmt) {
  if (found) return;
  if (stmt.is<py::StmtFunctionDef>() || stmt.is<py::StmtClassDef>()) return;
  ast_walk::for_each_part(
      stmt, [&](const py::Expr &e) { visit_expr(e); }, [&](const py::Stmt &s) { visit_stmt(s); });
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
