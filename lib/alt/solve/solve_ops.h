// File: lib/alt/solve/solve_ops.h
//
// Operations of binding solving that the dispatch in solve.cpp hands work to and that read the
// solving context only through its public operations. They live beside the bindings they
// answer (solve_targets.cpp, solve_match.cpp, solve_class_names.cpp, solve_reach.cpp,
// solve_super.cpp); keeping them out of answers_solver.h keeps that header stable.

#pragma once

#include "lib/alt/answers/answers_solver.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace torvane::alt {

// --- Assignments to and deletions of attributes and typed-dict items (solve_targets.cpp).
// The root name's knowledge after a write through attribute access.
TypeInfo binding_to_type_info_assign_to_attribute(AnswersSolver &s, Idx<binding::Key> idx,
                                                  const binding::AssignToAttributeData &d,
                                                  py::TextRange range,
                                                  error::ErrorCollector &errors);
TypeInfo binding_to_type_info_delete_attribute(AnswersSolver &s, const py::ExprAttribute &target,
                                               error::ErrorCollector &errors);
// Typed-dict items: true when the member was handled here (checked or reported); false when it
// goes on to `__setitem__` / `__delitem__`.
bool check_assign_to_typed_dict_key(AnswersSolver &s, const TypedDict &td, const Type &index,
                                    const std::optional<Type> &solved,
                                    const binding::ExprOrBinding &value,
                                    const py::ExprSubscript &sub, error::ErrorCollector &errors);
// The type a field holds after a write of `value` (or of the already solved type).
Type check_assign_to_typed_dict_field(AnswersSolver &s, const TypedDict &td,
                                      const std::optional<std::string> &key, const Type &field_ty,
                                      bool read_only, const std::optional<Type> &solved,
                                      const binding::ExprOrBinding &value, py::TextRange key_range,
                                      py::TextRange target_range, error::ErrorCollector &errors);
bool check_delete_typed_dict_key(AnswersSolver &s, const TypedDict &td, const Type &index,
                                 const py::ExprSubscript &sub, error::ErrorCollector &errors);

// --- Static truth of names and calls (solve_reach.cpp); `value` decides a sub-expression.
std::optional<bool>
declared_name_bool_value(AnswersSolver &s, const py::ExprName &name,
                         FunctionRef<std::optional<bool>(const py::Expr &)> value);
std::optional<bool> declared_call_bool_value(AnswersSolver &s, const py::Expr &call,
                                             error::ErrorCollector &dropped);
// Whether the name's value depends on version or platform tests.
bool name_chosen_by_environment(AnswersSolver &s, const py::ExprName &name);

// --- `super()` (solve_super.cpp): where lookup through `super(start, x)` begins for `x` bound
// as `bound`; none when `start` is not in `bound`'s method resolution order.
std::optional<ClassType> get_super_lookup_class(AnswersSolver &s, const Class &start,
                                                const ClassType &bound);

// --- `match` statements and `if`/`elif` chains (solve_match.cpp).
Type binding_to_type_exhaustive(AnswersSolver &s, const binding::ExhaustiveData &d);
void check_match_exhaustiveness(AnswersSolver &s, const binding::MatchExhaustivenessData &d,
                                error::ErrorCollector &errors);
void check_match_case_reachability(AnswersSolver &s, const binding::MatchCaseReachabilityData &d,
                                   error::ErrorCollector &errors);
Type binding_to_type_pattern_match_class_positional(AnswersSolver &s,
                                                    const binding::PatternClassPositionalData &d,
                                                    error::ErrorCollector &errors);

// --- Names and attributes of classes (solve_class_names.cpp).
Type binding_to_type_class_body_unknown_name(AnswersSolver &s,
                                             const binding::ClassBodyUnknownNameData &d,
                                             error::ErrorCollector &errors);
bool is_protected_attribute_inaccessible(AnswersSolver &s, std::string_view name,
                                         const Type &object, std::span<const Class> enclosing);
void check_private_attribute_access(AnswersSolver &s, const binding::PrivateAttributeAccessCheck &d,
                                    error::ErrorCollector &errors);
void check_forward_ref_union(AnswersSolver &s, const binding::ForwardRefUnionData &d,
                             error::ErrorCollector &errors);
void check_implicit_alias(AnswersSolver &s, const binding::ImplicitAliasCheckData &d,
                          py::TextRange range, error::ErrorCollector &errors);

} // namespace torvane::alt
