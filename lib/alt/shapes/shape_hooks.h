// Where the inference core meets tensor shapes. A core path (type forms, class and function
// analysis, subscripts, list displays, calls) calls one hook here and never reads a dimension,
// a shape or a shape function itself; the hooks are defined in this folder, and the shape code
// of this folder reads the rest of its own headers. Each hook takes the solving context first.

#pragma once

#include "lib/alt/answers/answers_solver.h"

#include <optional>
#include <span>
#include <vector>

namespace torvane {
class CallArg;
struct CallKeyword;
struct ShapeArguments;
} // namespace torvane

namespace torvane::alt {

struct HintRef;

// ---- Whether shapes are on.

// Whether the tensor-shape companion package resolves from this module.
bool tensor_shapes_enabled(AnswersSolver &s);

// ---- Type forms: shape classes, dimensions and shapes written in annotations, shape type
// parameters.

// A type argument at an integer variable: one dimension type, or the error `Any`.
Type parse_int_var_argument(AnswersSolver &s, const py::Expr &expr, const TypeFormContext &ctx,
                            error::ErrorCollector &errors);

// The shape written as the elements of `IntTuple[...]` or of a list literal; none (after a
// diagnostic) when it is malformed.
std::optional<IntTuple> parse_int_tuple_shape_args(AnswersSolver &s,
                                                   std::span<const py::Expr> elements,
                                                   const TypeFormContext &ctx,
                                                   error::ErrorCollector &errors);

// What a bare shape-package class or registered shaped-array class denotes as a type.
Type shape_class_as_type(AnswersSolver &s, const ClassType &ct, py::TextRange range,
                         error::ErrorCollector &errors);

// The value (`type[...]`) of a shape form met while a type form is evaluated: an expression
// with a bound shape comment, a jaxtyping subscript or a `Shaped` subscript; none for any other
// expression, which is evaluated the ordinary way.
std::optional<Type> shape_form_type_value(AnswersSolver &solver, const py::Expr &expr,
                                          const TypeFormContext &ctx,
                                          error::ErrorCollector &errors);

// The type `expr` denotes with `comment` attached: the comment of an annotation whose qualifier
// wraps `expr` (`Final[int]  # shaped: n`) belongs to the type inside the qualifier. A comment
// on a shape-wrapper annotation is reported and the wrapper's own shape kept.
Type comment_shaped_qualified_type(AnswersSolver &solver, const py::Expr &expr,
                                   const binding::BoundShapeComment &comment,
                                   const TypeFormContext &ctx, error::ErrorCollector &errors);

// Whether a call's callee is a validated shape function or `index_shape`.
bool is_type_level_dsl_callee(AnswersSolver &s, const py::ExprCall &call);

// A call met in a type expression: a pending shape-function call where the context allows
// one, else the error type (with its diagnostic).
Type type_level_dsl_call_in_type(AnswersSolver &s, const py::ExprCall &call,
                                 const TypeFormContext &ctx, error::ErrorCollector &errors);

// A mapping turned into a parameter pattern; any other type unchanged.
Type make_map_int_tuples_parameter_pattern(Type t);

// Tensor-shape type parameters (`Flag[...]`, `Index`, `NamedInts` bounds) and their defaults.
Restriction shape_type_param_restriction(AnswersSolver &s, const binding::TypeParameterBound &bound,
                                         error::ErrorCollector &errors);

// The default of a type variable bounded by the plain dimension `Int` when written as a
// non-negative integer literal (`N: Int = 4`): that literal dimension; none otherwise.
std::optional<Type> literal_dimension_type_var_default(AnswersSolver &s,
                                                       const py::Expr &default_expr,
                                                       const Restriction &restriction);

// The default of a type variable bounded by a shape when written as a list literal; none
// when the default is not of that form.
std::optional<Type> parse_int_tuple_type_var_default(AnswersSolver &s, const py::Expr &default_expr,
                                                     const Restriction &restriction,
                                                     error::ErrorCollector &errors);

Type validate_shape_type_var_default(AnswersSolver &s, const Name &name, Type default_ty,
                                     py::TextRange range, const DimkitRestriction &restriction,
                                     error::ErrorCollector &errors);

// The upper bound a tensor-shape restriction stands for.
Type dimkit_restriction_upper_bound(AnswersSolver &s, const Restriction &restriction);

// ---- Classes: registered shaped-array classes and the dimension names a class declares.

// Registered shaped-array classes (`@shaped_array`).
bool is_shaped_array_class(AnswersSolver &s, const Class &cls);

std::optional<Quantified> shaped_array_shape_for_class(AnswersSolver &s, const Class &cls);

ShapedArrayType shaped_array_classtype_to_shaped_array_type(AnswersSolver &s, const ClassType &ct);

// The shape declaration of a class (`@shaped_array(shape=...)`) checked against its type
// parameters; none after a diagnostic.
std::optional<ShapedArrayMetadata>
shaped_array_metadata_for_class(AnswersSolver &s, const Class &cls,
                                const binding::ShapedArrayMetadata &decl,
                                error::ErrorCollector &errors);

// The class's type parameters with its declared dimensions appended (`name_range`: the class
// name); a declared name that is already one of the class's own parameters is reported, and
// the list is validated as every class's is (default order, defaults naming earlier ones).
std::vector<Quantified> finalize_class_tparams(AnswersSolver &solver, py::TextRange name_range,
                                               std::vector<Quantified> tparams,
                                               error::ErrorCollector &errors);

// ---- Functions: the shape facts of a `def`.

// The kind of a `@shape_dsl_function` definition whose program checks (the function with every
// shape function of the module it can call); none, after the errors, otherwise.
std::optional<FunctionKind> shape_dsl_function_kind(AnswersSolver &solver,
                                                    const binding::BindingUndecoratedFunction &b,
                                                    const Arc<FuncDefId> &id,
                                                    error::ErrorCollector &errors);

// The shape facts of a `def` that its undecorated signature carries: declared dimension
// variables joined to its type parameters, the checks of its tensor-shape type parameters,
// the constructor sources of class type parameters, and the shape-language declarations.
// Gives the resolved shape function of a validated `@type_shape_dsl_function` declaration.
std::optional<Arc<ResolvedTypeShapeDslFunction>>
finish_shape_function_signature(AnswersSolver &s, const binding::BindingUndecoratedFunction &b,
                                UndecoratedFunction &out, FuncFlags &flags,
                                const Arc<FuncDefId> &id, error::ErrorCollector &errors);

// `type[P]` of the mapper parameter P of the lambda parameter `name` at `param_range`.
Type resolve_map_int_tuples_mapper_parameter(AnswersSolver &s, py::TextRange param_range,
                                             Name name);

// ---- Expressions: subscripts of shape classes and shaped arrays, list displays as shapes.

// A subscript of a shape-package class (`Int`, `IntTuple`, `MapIntTuples`) or of a
// registered shaped-array class, in value position: `type[...]` of what it denotes.
Type shape_class_subscript_infer(AnswersSolver &s, const Class &cls, std::span<const py::Expr> args,
                                 py::TextRange range, const TypeFormContext &ctx,
                                 error::ErrorCollector &errors);

// A shape as the tuple of its dimensions, for indexing a shape as a tuple; an unpacked middle
// stands for any dimension the shape may have there.
Type shape_as_tuple_type(const IntTuple &shape);

// Whether values of the class index by the built-in shape rules.
bool has_builtin_shape_indexing(AnswersSolver &s, const ClassType &ct);

// `x[i]` on a shaped array with built-in indexing: the same array with the indexed shape,
// or the error `Any` after a bad-index report at `range`.
Type infer_shaped_array_index(AnswersSolver &s, const ShapedArrayType &array, const py::Expr &index,
                              py::TextRange range, error::ErrorCollector &errors);

// The display's type projected onto a marker of its hint; none when no marker takes it (the
// display is then an ordinary list).
std::optional<Type> project_shape_list_literal(AnswersSolver &solver, const py::ExprList &list,
                                               const HintRef *hint, error::ErrorCollector &errors);

// The type of a slice bound: a bound naming a symbolic dimension keeps it (with shapes on).
Type infer_shape_index_slice_bound(AnswersSolver &solver, const py::Expr &bound,
                                   error::ErrorCollector &errors);

// A parameter's type as the function's body sees it: `IntListLiteral[...]` is `list[int]`.
Type int_list_literal_parameter_body_type(AnswersSolver &solver, Type ty);

// ---- Calls: arguments at shape parameters, shaped results, shape functions linked to callees.

// The pattern of a parameter's (instantiated) type, if it is one.
const MapIntTuples *map_int_tuples_parameter_pattern(const Type &t);
const MapIntTuples *map_int_tuples_parameter_pattern(Type &&) = delete;

// The argument checked against the pattern: the argument's type.
Type check_map_int_tuples_parameter_pattern(AnswersSolver &solver, const MapIntTuples &pattern,
                                            const py::Expr &argument,
                                            const CallContext &call_context,
                                            FunctionRef<error::TypeCheckContext()> context,
                                            error::ErrorCollector &arg_errors,
                                            error::ErrorCollector &call_errors);
// The same for an argument already evaluated to `argument` (an argument matched before
// overload selection, an element of an unpacked argument, the tuple collected by `*args`).
Type check_map_int_tuples_parameter_pattern(AnswersSolver &solver, const MapIntTuples &pattern,
                                            const Type &argument, py::TextRange range,
                                            const CallContext &call_context,
                                            FunctionRef<error::TypeCheckContext()> context,
                                            error::ErrorCollector &call_errors);

// Class types of registered shaped-array classes become shaped arrays.
void canonicalize_shape_dsl_type(AnswersSolver &solver, Type &t);

// Class types and shaped arrays of registered classes become shaped arrays read from their
// shape argument.
void reproject_tuple_carrier_shape(AnswersSolver &solver, Type &t);

// An instance of `ct` (`self` in the class's own methods among them) seen as the shaped array it
// is when `ct` is a registered shaped-array class whose shape argument reads as a shape; none
// otherwise, also when shapes are off.
std::optional<ShapedArrayType> shaped_array_of_instance(AnswersSolver &solver, const ClassType &ct);

// A call of a function linked to a shape function: `result` (the signature's return type once
// the call boundary is closed, before it is resolved) becomes the type the shape function
// computes from the argument types matching bound (`arguments`), the receiver standing for
// `self` when matching gave no `self`; a user error the shape function raises is reported at
// `range`.
void apply_shape_transform(AnswersSolver &solver, const ShapeTransform &transform,
                           ShapeArguments arguments, const std::optional<Type> &receiver,
                           py::TextRange range, error::ErrorCollector &errors, Type &result);

// The call's type: the type of `x`, or the error `Any` after a malformed call. `callee` is the
// called `assert_shape`, whose declared `runtime` parameter types that keyword.
Type call_assert_shape(AnswersSolver &solver, const py::ExprCall &call, const Type &callee,
                       error::ErrorCollector &errors);

} // namespace torvane::alt
