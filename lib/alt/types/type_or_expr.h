// An argument or operand as the caller holds it: a type already known, or an expression still
// to infer.

#pragma once

#include "python_parser/ast.h"
#include "types/type.h"

namespace torvane {

// A known type (borrowed) with the range it stands for, or an expression (borrowed).
struct TypeOrExpr {
  const Type *ty = nullptr;
  py::TextRange ty_range{};
  const py::Expr *expr = nullptr;

  static TypeOrExpr of_type(const Type &t, py::TextRange r) { return {&t, r, nullptr}; }
  static TypeOrExpr of_expr(const py::Expr &e) { return {nullptr, {}, &e}; }
  bool is_type() const { return ty != nullptr; }
  py::TextRange range() const { return ty ? ty_range : expr->range(); }
};

} // namespace torvane
