// The tensor-shape operations on a module's solving context that the shape code of this folder
// shares: dimension and shape expressions read in type forms (`Int[...]`, `IntTuple[...]`,
// `MapIntTuples[...]`), registered shaped-array classes and their indexing, the validation of
// shape functions. The entry points of the core paths are in shape_hooks.h (included here).
// Each takes the context first; the shape model itself is in types/shapes and the solver's
// shape operations in lib/solver/shapes.

#pragma once

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/shapes/shape_hooks.h"
#include "lib/alt/type_form/type_form_context.h"

namespace torvane::shapes {
struct IndexOp;
} // namespace torvane::shapes

namespace torvane::alt {

// The outcome of reading one dimension expression: the dimension type, or why there is
// none (`Reported`: a diagnostic was emitted; `NotADimension`: an `Int[...]` form in value
// position gave no dimension; `DimensionVariable`: in value position, the expression names
// an integer variable, held in `ty`).
struct DimensionParse {
  enum class Status : uint8_t { Ok, Reported, NotADimension, DimensionVariable };
  Status status = Status::Ok;
  Type ty;
  py::TextRange range;
  bool ok() const { return status == Status::Ok; }
};
// Parse flags of dimension expressions.
inline constexpr uint8_t kShapeInArithmetic = 1;
inline constexpr uint8_t kShapeValuePosition = 2;
DimensionParse parse_dimension_expr_with_context(AnswersSolver &s, const py::Expr &expr,
                                                 error::ErrorCollector &errors, uint8_t flags,
                                                 const TypeFormContext &ctx);
// Each expression read as a canonical dimension; the first failure ends the list (`dims`
// then holds what was read before it).
DimensionParse parse_dimension_list_with_context(AnswersSolver &s, std::span<const py::Expr> exprs,
                                                 const TypeFormContext &ctx,
                                                 error::ErrorCollector &errors, uint8_t flags,
                                                 bool non_negative, std::vector<Type> &dims);
// `Int[e]`: `type[Int]` of the dimension (a bare `Any` stays `Any`; the error `Any` on
// failure).
Type parse_single_int_type(AnswersSolver &s, std::span<const py::Expr> args, py::TextRange range,
                           const TypeFormContext &ctx, error::ErrorCollector &errors);
// `IntTuple[...]`: `type[...]` of the shape, or of the error `Any`.
Type parse_int_tuple_type(AnswersSolver &s, std::span<const py::Expr> args,
                          const TypeFormContext &ctx, error::ErrorCollector &errors);
// The middle a spread `*X` inside `IntTuple[...]` stands for; none after a diagnostic.
std::optional<Type> validate_int_tuple_splat_carrier(AnswersSolver &s, Type spread,
                                                     py::TextRange range,
                                                     error::ErrorCollector &errors);
bool is_int_tuple_elements_argument(const Type &t);
// Whether the callee of `call` is the builtin `abs`; asks quietly.
bool is_builtin_abs_call(AnswersSolver &s, const py::ExprCall &call);
std::optional<size_t> shaped_array_shape_arg_index(AnswersSolver &s, const ClassType &ct);
std::optional<IntTuple> shape_arg_to_int_tuple(const Type &t);
Type parse_registered_shaped_array_type(AnswersSolver &s, const Class &cls,
                                        std::span<const py::Expr> args, py::TextRange range,
                                        const TypeFormContext &ctx, error::ErrorCollector &errors);
std::optional<ShapedArrayType> try_reproject_class_type_to_shaped_array(AnswersSolver &s,
                                                                        const ClassType &ct);
// Validates a `@type_shape_dsl_function` declaration; the resolved shape function when it
// passes, none (with the errors reported) otherwise.
std::optional<Arc<ResolvedTypeShapeDslFunction>>
validate_type_shape_dsl_declaration(AnswersSolver &s, const binding::BindingUndecoratedFunction &b,
                                    const UndecoratedFunction &out, const Arc<FuncDefId> &id,
                                    error::ErrorCollector &errors);
// tensor shape types
// The shaped array with its shape replaced (inline, or in its shape argument).
Type shaped_array_with_shape(const ShapedArrayType &array, IntTuple shape);
// One element of a tensor index read from its syntax (list displays, slices) or its type
// (`known` when already inferred); none when it cannot be analysed.
std::optional<shapes::IndexOp> shape_index_element(AnswersSolver &s, const py::Expr &e,
                                                   const Type *known,
                                                   error::ErrorCollector &errors);
Int shape_index_slice_bound(AnswersSolver &s, const py::Expr &e, error::ErrorCollector &errors);
// `MapIntTuples[mapper, source]` in a type expression: the mapping, kept pending while its
// source is a type variable or pending call, evaluated otherwise; `tuple[Any, ...]` of the
// error `Any` after a report.
Type parse_map_int_tuples(AnswersSolver &s, std::span<const py::Expr> args, py::TextRange range,
                          const TypeFormContext &ctx, error::ErrorCollector &errors);

} // namespace torvane::alt
