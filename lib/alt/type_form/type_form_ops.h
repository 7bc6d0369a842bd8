// Type forms as free functions taking the solving context: the type-level binding kinds, the
// conversion of a value into the type it denotes with its checks (type_form_untype.cpp),
// annotations and qualifiers (type_forms.cpp), and subscripted special forms, tuple forms and
// class subscripts (type_form_apply.cpp). Type parameters and aliases are in type_params.h.

#pragma once

#include "lib/alt/answers/context_fwd.h"

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace torvane::alt {

// The type-level binding kinds: type-variable declarations, type aliases, annotated types,
// type parameters.
TypeInfo solve_type_form_binding(AnswersSolver &s, Idx<binding::Key> idx,
                                 const binding::Binding &binding, py::TextRange range,
                                 error::ErrorCollector &errors);
// Turning a value type into the type it denotes where it stands as a type. None when the
// value denotes no type; reports only missing type arguments, type-variable misuse and `Self`.
std::optional<Type> untype_opt_with_context(AnswersSolver &s, Type ty, py::TextRange range,
                                            TypeVarUseContext use, error::ErrorCollector &errors);
// The same, reporting `not-a-type` and answering the error `Any` when there is no type.
Type untype(AnswersSolver &s, Type ty, py::TextRange range, error::ErrorCollector &errors);
// `untype` for a value that is known at run time (a base class, a bound): the use context
// follows `ctx`; scoped aliases are refused as bases.
Type untype_runtime_type(AnswersSolver &s, Type ty, py::TextRange range, const TypeFormContext &ctx,
                         error::ErrorCollector &errors);
// The value of a type expression (`type[X]` for a subscripted form or class, the union value
// of `|` between type forms, else the expression's type).
Type type_form_value(AnswersSolver &s, const py::Expr &expr, const TypeFormContext &ctx,
                     error::ErrorCollector &errors);
// The type an expression denotes in `ctx`: inferred, converted and validated.
Type expr_untype(AnswersSolver &s, const py::Expr &expr, const TypeFormContext &ctx,
                 error::ErrorCollector &errors);
// The type a bare `Self` denotes at `range`.
Type untype_self(AnswersSolver &s, py::TextRange range, error::ErrorCollector &errors);
Type validate_untyped_type_var_context(AnswersSolver &s, Type ty, py::TextRange range,
                                       TypeVarUseContext use, error::ErrorCollector &errors);
// Whether a converted type may stand in `ctx`: the type itself, or the error `Any` after
// an `invalid-annotation` report.
Type validate_type_form(AnswersSolver &s, Type ty, py::TextRange range, const TypeFormContext &ctx,
                        error::ErrorCollector &errors);
// tuple[int, ...].
Type bare_int_tuple_carrier(AnswersSolver &s);

// Annotations and qualifiers (type_forms.cpp).
// The annotation's type as its target sees it: `*args` as a tuple, `**kwargs` as a dict.
std::optional<Type> annotation_type_for_target(AnswersSolver &s, const AnnotationWithTarget &a);
AnnotationWithTarget solve_annotation(AnswersSolver &s, const binding::BindingAnnotation &binding,
                                      error::ErrorCollector &errors);
Annotation expr_annotation(AnswersSolver &s, const py::Expr &expr, const TypeFormContext &ctx,
                           error::ErrorCollector &errors);
// The qualifier an expression names (`Final`, `ClassVar`, ...), checked against `ctx`.
std::optional<Qualifier> expr_qualifier(AnswersSolver &s, const py::Expr &expr,
                                        const TypeFormContext &ctx, error::ErrorCollector &errors);
// Whether the expression is written in annotation syntax; reports it when not.
bool has_valid_annotation_syntax(AnswersSolver &s, const py::Expr &expr,
                                 error::ErrorCollector &errors);
std::string invalid_annotation_call_message(AnswersSolver &s, const py::ExprCall &call);

// Subscripted special forms, tuple forms and class subscripts in value position
// (type_form_apply.cpp): each answers the value `type[X]` for the type X the subscript denotes.
Type apply_special_form(AnswersSolver &s, SpecialForm form, const py::ExprSubscript &subscript,
                        const TypeFormContext &ctx, error::ErrorCollector &errors);
// The same from the index expression and the range of the whole subscript.
Type apply_special_form(AnswersSolver &s, SpecialForm form, const py::Expr &index,
                        py::TextRange range, const TypeFormContext &ctx,
                        error::ErrorCollector &errors);
// `name[X]` of a form that takes exactly one argument: type[type[X]].
Type apply_unary_special_form(AnswersSolver &s, std::string name, std::span<const py::Expr> args,
                              py::TextRange range, const TypeFormContext &arg_ctx,
                              error::ErrorCollector &errors);
// The arguments of tuple[...] (and of a callable parameter list): the tuple, and whether an
// argument was unpacked; none after a reported error.
std::optional<std::pair<Tuple, bool>> check_args_and_construct_tuple(AnswersSolver &s,
                                                                     std::span<const py::Expr> args,
                                                                     const TypeFormContext &parent,
                                                                     error::ErrorCollector &errors);
Type extra_unpack_error(AnswersSolver &s, error::ErrorCollector &errors, py::TextRange range);
Type class_subscript_infer(AnswersSolver &s, const Class &cls, const py::ExprSubscript &subscript,
                           const TypeFormContext &ctx, error::ErrorCollector &errors);
Type class_subscript_infer(AnswersSolver &s, const Class &cls, const py::Expr &index,
                           py::TextRange range, const TypeFormContext &ctx,
                           error::ErrorCollector &errors);
// A generic alias or function applied to explicit type arguments (count, kinds and bounds
// checked at `range`).
Type specialize_forall(AnswersSolver &s, ForallType forall, std::vector<Type> targs,
                       py::TextRange range, error::ErrorCollector &errors);
std::vector<Type> parse_type_args_for_tparams_with_fallback(AnswersSolver &s,
                                                            std::span<const py::Expr> args,
                                                            const TParams &tparams,
                                                            const TypeFormContext &ctx,
                                                            error::ErrorCollector &errors);
// `ProxyMethod["name"]` of the tensor-shape package: the class applied to the literal name.
Type proxy_method_subscript_infer(AnswersSolver &s, const Class &cls,
                                  std::span<const py::Expr> args, py::TextRange range,
                                  error::ErrorCollector &errors);

} // namespace torvane::alt
