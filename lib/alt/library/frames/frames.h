// The solver side of the polars and narwhals data-frame rules: recognising the libraries'
// functions, dtypes and frames in code, evaluating column expressions against a frame's schema,
// the frame methods whose result the schema gives and the constructors that capture one. Each
// operation takes the module's solving context; the column arithmetic that needs no solver is
// in polars_rules.h. Core paths reach these through library_hooks.h (calls), the subscript
// rule and the type-form rules of frame classes.

#pragma once

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/expr/expr_recursion.h"
#include "lib/alt/library/frames/polars_rules.h"
#include "lib/alt/narrow/narrow_recursion.h"
#include "lib/alt/type_form/type_form_recursion.h"

namespace torvane::alt {

// Recognisers: each infers what it reads with its errors dropped, and never reports.
Type polars_quiet_type(AnswersSolver &s, const py::Expr &e);
std::optional<std::string> polars_string_literal(AnswersSolver &s, const py::Expr &e);
std::optional<bool> polars_bool_literal(AnswersSolver &s, const py::Expr &e);
std::optional<int64_t> polars_int_literal(AnswersSolver &s, const py::Expr &e);
bool is_string_type(const Type &t);
bool is_string_typed(AnswersSolver &s, const py::Expr &e);
std::optional<PolarsDType> polars_dtype_from_type(const Type &t);
std::optional<PolarsDType> polars_dtype_from_expr(AnswersSolver &s, const py::Expr &e);
std::optional<PolarsFunction> polars_function(AnswersSolver &s, const py::Expr &callee);
std::optional<std::string> polars_col_attribute_name(AnswersSolver &s, const py::Expr &e);
bool is_polars_expr_value(AnswersSolver &s, const py::Expr &e);
bool polars_series_constructor(AnswersSolver &s, const py::Expr &callee);
// A column argument: a plain name, a string that names no single column, or an expression.
struct PolarsColumnArg {
  enum class Kind : uint8_t { Named, DynamicString, Expression };
  Kind kind;
  std::string name;
};
PolarsColumnArg polars_column_arg(AnswersSolver &s, const py::Expr &e);
// The dtype of the first column of that name; a name missing from a complete schema is
// reported (unknown-column) at `range`.
std::optional<PolarsDType> resolve_column(AnswersSolver &s, const DataFrameSchema &schema,
                                          std::string_view name, py::TextRange range,
                                          error::ErrorCollector &errors);
// Column expressions: their value against a frame, their output count and output name.
std::optional<ExprValue> eval_polars_expr(AnswersSolver &s, const py::Expr &e,
                                          const DataFrameSchema &schema,
                                          error::ErrorCollector &errors);
OutputCount polars_output_count(AnswersSolver &s, const py::Expr &e);
OutputCount polars_when_chain_output_count(AnswersSolver &s, const py::Expr &e);
std::optional<std::string> polars_expr_output_name(AnswersSolver &s, const py::Expr &e);
// The output columns of `select`/`with_columns` arguments, or a replacement type for the
// call; none when the arguments cannot be read with certainty.
struct PolarsProjection {
  std::optional<ColumnList> columns;
  std::optional<Type> replacement;
};
std::optional<PolarsProjection> polars_projection(AnswersSolver &s, const DataFrameSchema &schema,
                                                  const py::Arguments &args,
                                                  error::ErrorCollector &errors);
// A method call on a frame with a schema whose result the schema gives; none declines (the
// call is typed the ordinary way).
std::optional<Type> polars_frame_method_call(AnswersSolver &s, const py::ExprCall &call,
                                             const py::ExprAttribute &attr, const Type &receiver,
                                             error::ErrorCollector &errors);
// `frame[...]` on a frame with a schema (the subscript's member rule).
std::optional<Type> polars_select_columns(AnswersSolver &s, const DataFrameSchema &schema,
                                          const py::NodeList<py::Expr> &elts,
                                          error::ErrorCollector &errors);
Type data_frame_subscript(AnswersSolver &s, const Type &member, const py::Expr &index,
                          FunctionRef<Type(const Type &)> on_underlying,
                          error::ErrorCollector &errors);
// A frame or series built by a call: the schema captured from the callee and arguments
// before the call, applied to the call's result after it.
struct PolarsConstruct {
  std::optional<ColumnList> columns; // a frame
  SchemaCompleteness completeness = SchemaCompleteness::Complete;
  DataFrameKind kind = DataFrameKind::Polars;
  std::optional<PolarsDType> series; // a series
};
std::optional<PolarsConstruct> polars_construct_capture(AnswersSolver &s, const Type &callee,
                                                        const py::Arguments &args,
                                                        error::ErrorCollector &errors);
Type apply_polars_construct(const PolarsConstruct &capture, Type result);
// The element dtype of a list column; none when it has none (reported unless quiet).
std::optional<PolarsDType> dataframe_list_element_type(AnswersSolver &s, std::string_view column,
                                                       const py::NodeList<py::Expr> &elts,
                                                       bool quiet, bool strict,
                                                       error::ErrorCollector &errors);
std::optional<ColumnList> schema_class_columns(AnswersSolver &s, const Class &cls);
// `frame_class[Schema]` / `frame_class[Schema, ...]` in an annotation.
std::optional<Type> polars_frame_annotated_type(AnswersSolver &s, const Type &base,
                                                std::span<const Type> args);
// The same for the subscript of a frame class object: the frame type, or none.
std::optional<Type> polars_frame_class_subscript(AnswersSolver &s, const Class &cls,
                                                 std::span<const py::Expr> args);

} // namespace torvane::alt
