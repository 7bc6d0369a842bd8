// Type parameters and type aliases as free functions taking the solving context: scoped and
// legacy parameters with their bounds and defaults (type_form_tparams.cpp), the old-style
// declarations made by calls (`TypeVar(...)`, `ParamSpec(...)`, `TypeVarTuple(...)`,
// sentinels), and the aliases of every style with their parameters (type_form_aliases.cpp).

#pragma once

#include "lib/alt/answers/context_fwd.h"

#include <optional>
#include <vector>

namespace torvane {
enum class QuantifiedKind : uint8_t;
enum class TParamsSource : uint8_t;
enum class TypeAliasStyle : uint8_t;
class Restriction;
class LegacyTypeParameterLookup;
struct TypeAlias;
namespace py {
struct TypeParams;
} // namespace py
namespace binding {
struct TypeParameterData;
struct BindingLegacyTypeParam;
struct BindingTypeAlias;
struct TypeAliasParams;
struct KeyTypeAlias;
} // namespace binding
} // namespace torvane

namespace torvane::alt {

std::vector<Quantified> scoped_type_params(AnswersSolver &s, const py::TypeParams *params,
                                           error::ErrorCollector &errors);
Quantified quantified_from_type_parameter(AnswersSolver &s, const binding::TypeParameterData &param,
                                          error::ErrorCollector &errors);
Type validate_type_var_default(AnswersSolver &s, const Name &name, QuantifiedKind kind,
                               Type default_ty, py::TextRange range, const Restriction &restriction,
                               error::ErrorCollector &errors);
Arc<TParams> validated_tparams(py::TextRange range, std::vector<Quantified> tparams,
                               TParamsSource source, error::ErrorCollector &errors);
// The same checks, giving the list back: defaults that name earlier parameters' declarations
// refer to those parameters.
std::vector<Quantified> validated_tparam_list(py::TextRange range, std::vector<Quantified> tparams,
                                              TParamsSource source, error::ErrorCollector &errors);
// What the name of a possible old-style type parameter denotes (followed through its
// attributes for a dotted name): a declaration when it is one.
Type legacy_tparam_declaration(AnswersSolver &s, const binding::BindingLegacyTypeParam &binding,
                               py::TextRange range);
LegacyTypeParameterLookup solve_legacy_tparam(AnswersSolver &s,
                                              const binding::BindingLegacyTypeParam &binding,
                                              py::TextRange range);
// Reports legacy type variables of `ty` that no scope binds and rewrites them.
void check_legacy_typevar_scoping(AnswersSolver &s, Type &ty, py::TextRange range,
                                  error::ErrorCollector &errors);
// Callables that mention unbound legacy `TypeVar`s become generic over them.
void wrap_callable_legacy_typevars(AnswersSolver &s, Type &ty);
// The value of a generic alias used bare as a value (called, or with an attribute read), as
// the aliased class itself would be: a parameter with a default takes it, one that is on its
// own a type argument of the class (`list[T]`) becomes that class's own parameter there, to be
// solved as for the class used bare, and any other is gradual. None when the alias is
// unavailable.
std::optional<Type> bare_alias_value(AnswersSolver &s, const ForallType &alias);
// Old-style declarations made by a call assigned to `name`.
Type typevar_from_call(AnswersSolver &s, QuantifiedKind kind, const Name &name,
                       const py::ExprCall &call, error::ErrorCollector &errors);
Type paramspec_from_call(AnswersSolver &s, const Name &name, const py::ExprCall &call,
                         error::ErrorCollector &errors);
Type typevartuple_from_call(AnswersSolver &s, const Name &name, const py::ExprCall &call,
                            error::ErrorCollector &errors);
Type sentinel_from_call(AnswersSolver &s, const Name &name, py::TextRange name_range,
                        const py::ExprCall &call, error::ErrorCollector &errors);

// Type aliases (type_form_aliases.cpp).
TypeAlias solve_type_alias(AnswersSolver &s, const binding::BindingTypeAlias &binding,
                           error::ErrorCollector &errors);
TypeAlias as_type_alias(AnswersSolver &s, Name name, TypeAliasStyle style, Type ty,
                        const py::Expr &expr, error::ErrorCollector &errors);
Type wrap_type_alias(AnswersSolver &s, TypeAlias alias, const Name &name,
                     const binding::TypeAliasParams &params, bool recursive,
                     Idx<binding::KeyTypeAlias> idx, py::TextRange range,
                     error::ErrorCollector &errors);
Arc<TParams> create_type_alias_params_recursive(AnswersSolver &s,
                                                const binding::TypeAliasParams &params,
                                                py::TextRange range);
// The parameters a `TypeAliasType` call declares in its `type_params` tuple.
std::vector<Quantified> type_alias_type_params(AnswersSolver &s,
                                               const binding::TypeAliasParams &params,
                                               py::TextRange range, error::ErrorCollector &errors);

} // namespace torvane::alt
