// Converting a `@shape_dsl_function` definition from the syntax tree into the trees of the
// shape-function language. Conversion accepts a small subset of Python and stops at the first
// construct outside it with a message and a range.

#pragma once

#include "python_parser/ast.h"
#include "types/shapes/meta_shape_dsl.h"

#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace torvane::meta_shape_dsl {

template <class T> using Converted = std::variant<T, DslCompileError>;

// The ordinary parameters, the return annotation and the body of a definition.
Converted<Arc<DslFnDef>> convert_fndef(const py::StmtFunctionDef &def);
// A parameter or return annotation; a failure is a bare message.
std::variant<DslType, std::string> convert_type_annotation(const py::Expr &e);
Converted<DslBody> convert_body(std::span<const py::Stmt> stmts);
Converted<DslExpr> convert_expr(const py::Expr &e);
// A dotted name of plain names and attributes ("a.b.c"), or none.
std::optional<std::string> dotted_name(const py::Expr &e);

// The handle the binder keeps of a converted function (the undecorated-function binding holds
// it opaquely), and its reading back.
std::shared_ptr<const void> to_binding_handle(Arc<ShapeDslFunction> fn);
const ShapeDslFunction *from_binding_handle(const std::shared_ptr<const void> &handle);

} // namespace torvane::meta_shape_dsl
