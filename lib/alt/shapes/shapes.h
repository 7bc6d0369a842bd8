// The tensor-shape operations on a module's solving context: whether the shape package
// resolves, dimension and shape expressions read in type forms (`Int[...]`, `IntTuple[...]`,
// `MapIntTuples[...]`), shape type parameters and their defaults, registered shaped-array
// classes and their built-in indexing, and the shape facts of a `def`. Each takes the context
// first; the shape model itself is in types/ and the solver's shape operations in lib/solver.

#pragma once

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/type_form/type_form_context.h"

namespace torvane::shapes {
struct IndexOp;
} // namespace torvane::shapes

namespace torvane::alt {

// Whether the tensor-shape companion package resolves from this module.
bool tensor_shapes_enabled(AnswersSolver &s) ;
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
// A type argument at an integer variable: one dimension type, or the error `Any`.
Type parse_int_var_argument(AnswersSolver &s, const py::Expr &expr, const TypeFormContext &ctx,
                            error::ErrorCollector &errors);
// The shape written as the elements of `IntTuple[...]` or of a list literal; none (after a
// diagnostic) when it is malformed.
std::optional<IntTuple> parse_int_tuple_shape_args(AnswersSolver &s, std::span<const py::Expr> elements,
                                                   const TypeFormContext &ctx,
                                                   error::ErrorCollector &errors);
// `IntTuple[...]`: `type[...]` of the shape, or of the error `Any`.
Type parse_int_tuple_type(AnswersSolver &s, std::span<const py::Expr> args, const TypeFormContext &ctx,
                          error::ErrorCollector &errors);
// The default of a type variable bounded by a shape when written as a list literal; none
// when the default is not of that form.
std::optional<Type> parse_int_tuple_type_var_default(AnswersSolver &s, const py::Expr &default_expr,
                                                     const Restriction &restriction,
                                                     error::ErrorCollector &errors);
// The middle a spread `*X` inside `IntTuple[...]` stands for; none after a diagnostic.
std::optional<Type> validate_int_tuple_splat_carrier(AnswersSolver &s, Type spread, py::TextRange range,
                                                     error::ErrorCollector &errors);
bool is_int_tuple_elements_argument(const Type &t) ;
// Whether the callee of `call` is the builtin `abs`; asks quietly.
bool is_builtin_abs_call(AnswersSolver &s, const py::ExprCall &call);
// A subscript of a shape-package class (`Int`, `IntTuple`, `MapIntTuples`) or of a
// registered shaped-array class, in value position: `type[...]` of what it denotes.
Type shape_class_subscript_infer(AnswersSolver &s, const Class &cls, std::span<const py::Expr> args,
                                 py::TextRange range, const TypeFormContext &ctx,
                                 error::ErrorCollector &errors);
// What a bare shape-package class or registered shaped-array class denotes as a type.
Type shape_class_as_type(AnswersSolver &s, const ClassType &ct, py::TextRange range, error::ErrorCollector &errors);
// Registered shaped-array classes (`@shaped_array`).
bool is_shaped_array_class(AnswersSolver &s, const Class &cls);
std::optional<Quantified> shaped_array_shape_for_class(AnswersSolver &s, const Class &cls);
std::optional<size_t> shaped_array_shape_arg_index(AnswersSolver &s, const ClassType &ct);
std::optional<IntTuple> shape_arg_to_int_tuple(const Type &t) ;
Type parse_registered_shaped_array_type(AnswersSolver &s, const Class &cls, std::span<const py::Expr> args,
                                        py::TextRange range, const TypeFormContext &ctx,
                                        error::ErrorCollector &errors);
ShapedArrayType shaped_array_classtype_to_shaped_array_type(AnswersSolver &s, const ClassType &ct);
std::optional<ShapedArrayType> try_reproject_class_type_to_shaped_array(AnswersSolver &s, const ClassType &ct);
// The shape declaration of a class (`@shaped_array(shape=...)`) checked against its type
// parameters; none after a diagnostic.
std::optional<ShapedArrayMetadata>
shaped_array_metadata_for_class(AnswersSolver &s, const Class &cls, const binding::ShapedArrayMetadata &decl,
                                error::ErrorCollector &errors);
// Tensor-shape type parameters (`Flag[...]`, `Index`, `NamedInts` bounds) and their defaults.
Restriction shape_type_param_restriction(AnswersSolver &s, const binding::TypeParameterBound &bound,
                                         error::ErrorCollector &errors);
Type validate_shape_type_var_default(AnswersSolver &s, const Name &name, Type default_ty, py::TextRange range,
                                     const DimkitRestriction &restriction,
                                     error::ErrorCollector &errors);
// The upper bound a tensor-shape restriction stands for.
Type dimkit_restriction_upper_bound(AnswersSolver &s, const Restriction &restriction);
// The shape facts of a `def` that its undecorated signature carries: declared dimension
// variables joined to its type parameters, the checks of its tensor-shape type parameters,
// the constructor sources of class type parameters, and the shape-language declarations.
// Gives the resolved shape function of a validated `@type_shape_dsl_function` declaration.
std::optional<Arc<ResolvedTypeShapeDslFunction>>
finish_shape_function_signature(AnswersSolver &s, const binding::BindingUndecoratedFunction &b,
                                UndecoratedFunction &out, FuncFlags &flags,
                                const Arc<FuncDefId> &id, error::ErrorCollector &errors);
// Validates a `@type_shape_dsl_function` declaration; the resolved shape function when it
// passes, none (with the errors reported) otherwise.
std::optional<Arc<ResolvedTypeShapeDslFunction>>
validate_type_shape_dsl_declaration(AnswersSolver &s, const binding::BindingUndecoratedFunction &b,
                                    const UndecoratedFunction &out, const Arc<FuncDefId> &id,
                                    error::ErrorCollector &errors);
// tensor shape types
// The shaped array with its shape replaced (inline, or in its shape argument).
Type shaped_array_with_shape(const ShapedArrayType &array, IntTuple shape);
// Whether values of the class index by the built-in shape rules.
bool has_builtin_shape_indexing(AnswersSolver &s, const ClassType &ct);
// `x[i]` on a shaped array with built-in indexing: the same array with the indexed shape,
// or the error `Any` after a bad-index report at `range`.
Type infer_shaped_array_index(AnswersSolver &s, const ShapedArrayType &array, const py::Expr &index,
                              py::TextRange range, error::ErrorCollector &errors);
// One element of a tensor index read from its syntax (list displays, slices) or its type
// (`known` when already inferred); none when it cannot be analysed.
std::optional<shapes::IndexOp> shape_index_element(AnswersSolver &s, const py::Expr &e, const Type *known,
                                                   error::ErrorCollector &errors);
Int shape_index_slice_bound(AnswersSolver &s, const py::Expr &e, error::ErrorCollector &errors);
// `MapIntTuples[mapper, source]` in a type expression: the mapping, kept pending while its
// source is a type variable or pending call, evaluated otherwise; `tuple[Any, ...]` of the
// error `Any` after a report.
Type parse_map_int_tuples(AnswersSolver &s, std::span<const py::Expr> args, py::TextRange range,
                          const TypeFormContext &ctx, error::ErrorCollector &errors);
// `type[P]` of the mapper parameter P of the lambda parameter `name` at `param_range`.
Type resolve_map_int_tuples_mapper_parameter(AnswersSolver &s, py::TextRange param_range, Name name);

} // namespace torvane::alt
