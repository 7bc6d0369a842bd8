// Binding solving as free functions taking the solving context: the steps the dispatch in
// solve.cpp hands each binding kind to, defined beside the bindings they answer (solve.cpp,
// solve_assign.cpp, solve_imports.cpp, solve_iterate.cpp, solve_returns.cpp, solve_targets.cpp,
// solve_reach.cpp, solve_with.cpp, solve_exceptions.cpp, solve_super.cpp, solve_match.cpp,
// solve_class_names.cpp). They read the context only through its public operations. The solve
// steps of the families, which the demand machinery calls, are in family_solve.h (the main
// family, with the dispatch over binding kinds) and solve_keys.h (the others); the helpers every
// capability calls are in solve_helpers.h.

#pragma once

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/class/class_recursion.h"
#include "lib/alt/expr/expr_recursion.h"
#include "lib/alt/queries/solver_queries.h"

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
// Typed-dict items: the type the item holds afterwards when the member was handled here (checked
// or reported); none when it goes on to `__setitem__`.
std::optional<Type> check_assign_to_typed_dict_key(AnswersSolver &s, const TypedDict &td,
                                                   const Type &index,
                                                   const std::optional<Type> &solved,
                                                   const binding::ExprOrBinding &value,
                                                   const py::ExprSubscript &sub,
                                                   error::ErrorCollector &errors);
// The type a field holds after a write of `value` (or of the already solved type).
Type check_assign_to_typed_dict_field(AnswersSolver &s, const TypedDict &td,
                                      const std::optional<std::string> &key, const Type &field_ty,
                                      bool read_only, const std::optional<Type> &solved,
                                      const binding::ExprOrBinding &value, py::TextRange key_range,
                                      py::TextRange target_range, error::ErrorCollector &errors);
// Records, below `path`, the type of every string-literal key of a dict literal `e` (and of the
// dict literals nested in its values) as a key facet of `info`, for key completion and for the
// keys a `**` unpacking surely passes. Anything else is left alone.
void populate_dict_literal_facets(AnswersSolver &s, TypeInfo &info, std::vector<FacetKind> &path,
                                  const py::Expr &e);
// Typed-dict deletes: true when the member was handled here (checked or reported); false when it
// goes on to `__delitem__`.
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

// --- The dispatch's own steps (solve.cpp): expectations, exports, phis, first-use pinning.
EmptyAnswer solve_expectation(AnswersSolver &s, const binding::BindingExpect &binding,
                              py::TextRange range, error::ErrorCollector &errors);
Type solve_export(AnswersSolver &s, const binding::BindingExport &binding, py::TextRange range,
                  error::ErrorCollector &errors);
// What `async for` over a value of type `iterable` produces: one element type.
std::vector<IterationResult> async_iterate(AnswersSolver &s, const Type &iterable,
                                           py::TextRange range, error::ErrorCollector &errors);
// One element type standing for all the results of an iteration.
Type get_produced_type(AnswersSolver &s, std::vector<IterationResult> results);
TypeInfo solve_binding_with_first_use_pinning(AnswersSolver &s, Idx<binding::Key> idx,
                                              const binding::Binding &b, Idx<binding::Key> def_idx,
                                              Idx<binding::Key> first_use, py::TextRange range,
                                              error::ErrorCollector &errors);
// The range of the expression whose value flows into an assignment target.
std::optional<py::TextRange> target_value_range(AnswersSolver &s, const binding::Binding &b);
// Whether a suite is dead given its test: `runs_when` is the test's value that runs it.
bool suite_dead_by_test(AnswersSolver &s, Idx<binding::Key> test, bool runs_when);
TypeInfo binding_to_type_info_phi(AnswersSolver &s, const binding::Binding &b);
// The join at a loop's head; a joined type past the loop-type bounds is widened (and reported
// at `range`).
TypeInfo binding_to_type_info_loop_phi(AnswersSolver &s, const binding::Binding &b,
                                       py::TextRange range, error::ErrorCollector &errors);

// --- Name assignments and simple bindings (solve_assign.cpp).
Type binding_to_type_name_assign(AnswersSolver &s, const binding::NameAssignData &na,
                                 error::ErrorCollector &errors);
std::pair<std::optional<AnnotationWithTarget>, Type>
name_assign_infer(AnswersSolver &s, const binding::NameAssignData &na,
                  error::ErrorCollector &errors);
void check_final_reassignment(AnswersSolver &s, const AnnotationWithTarget &annotation,
                              py::TextRange range, error::ErrorCollector &errors);
bool check_type_form(AnswersSolver &s, const Type &t, bool none_allowed);
Type binding_to_type_expr(AnswersSolver &s, binding::OptIdx<binding::KeyAnnotation> annotation,
                          const py::Expr &expr, error::ErrorCollector &errors);
Type binding_to_type_stmt_expr(AnswersSolver &s, const py::Expr &expr,
                               std::optional<binding::SpecialExport> special,
                               error::ErrorCollector &errors);
Type binding_to_type_multi_target_assign(AnswersSolver &s, const binding::MultiTargetAssignData &d,
                                         error::ErrorCollector &errors);
Type check_against_receiver(AnswersSolver &s, Type value,
                            const binding::MultiTargetReceiver &receiver, py::TextRange range,
                            error::ErrorCollector &errors);
Type binding_to_type_function_parameter(AnswersSolver &s, const binding::FunctionParameterData &d,
                                        py::TextRange range, error::ErrorCollector &errors);
// Reports a value whose type is unknown (`subject` names it in the message).
void report_unknown_type(const Type &t, std::string_view subject, py::TextRange range,
                         error::ErrorCollector &errors);

// --- Imports (solve_imports.cpp).
Type solve_import(AnswersSolver &s, const binding::ImportBindingData &d, py::TextRange range,
                  error::ErrorCollector &errors);
void report_module_find_error(AnswersSolver &s, ModuleName module,
                              const binding::ModuleDiagnostic &diagnostic,
                              error::ErrorCollector &errors);
Type binding_to_type_module(AnswersSolver &s, ModuleName module,
                            std::span<const binding::NameId> path,
                            binding::OptIdx<binding::Key> prior);

// --- Loop targets and unpacking (solve_iterate.cpp).
Type binding_to_type_iterable_value(AnswersSolver &s,
                                    binding::OptIdx<binding::KeyAnnotation> annotation,
                                    const py::Expr &iterable, IsAsync is_async,
                                    error::ErrorCollector &errors);
Type binding_to_type_unpacked_value(AnswersSolver &s, const binding::UnpackedValueData &d,
                                    error::ErrorCollector &errors);
void check_unpacked_length(AnswersSolver &s, const binding::UnpackedLengthData &d,
                           error::ErrorCollector &errors);
// The type one iteration result gives the unpacking target at `position`.
Type unpacked_candidate(AnswersSolver &s, const IterationResult &r,
                        const binding::UnpackedPosition &position);

// --- Returns and divergence (solve_returns.cpp).
Type binding_to_type_return_explicit(AnswersSolver &s, const binding::ReturnExplicit &r,
                                     error::ErrorCollector &errors);
Type binding_to_type_return_implicit(AnswersSolver &s, const binding::ReturnImplicit &r);
Type binding_to_type_return_type(AnswersSolver &s, const binding::ReturnType &r,
                                 error::ErrorCollector &errors);
void check_any_return(AnswersSolver &s, bool has_annotation, const std::optional<Type> &declared,
                      const Type &value, py::TextRange range, error::ErrorCollector &errors);
bool last_path_diverges(AnswersSolver &s, const binding::LastPath &path, bool strict);
bool statement_is_a_diverging_call(AnswersSolver &s, Idx<binding::Key> key);
void validate_implicit_return(AnswersSolver &s, const binding::ValidateImplicitReturnData &d,
                              py::TextRange range, error::ErrorCollector &errors);

// --- Assignments to subscripts and deletions (solve_targets.cpp).
TypeInfo binding_to_type_info_assign_to_subscript(AnswersSolver &s, Idx<binding::Key> idx,
                                                  const binding::AssignToSubscriptData &d,
                                                  py::TextRange range,
                                                  error::ErrorCollector &errors);
TypeInfo binding_to_type_info_delete(AnswersSolver &s, const py::Expr &target,
                                     error::ErrorCollector &errors);

// --- Reachability (solve_reach.cpp): a branch test's value as declarations fix it (none when
// unknown), and the checks of code that can never run.
std::optional<bool> declared_bool_value(AnswersSolver &s, const py::Expr &test);
void check_branch_suite_reachability(AnswersSolver &s,
                                     std::span<const binding::BranchSuite> branches,
                                     error::ErrorCollector &errors);
void check_gated_suite_reachability(AnswersSolver &s, const binding::GatedSuiteReachabilityData &d,
                                    error::ErrorCollector &errors);
void check_except_clause_reachability(AnswersSolver &s,
                                      const binding::ExceptClauseReachabilityData &d,
                                      error::ErrorCollector &errors);

// --- `with` statements (solve_with.cpp).
Type binding_to_type_context_value(AnswersSolver &s, const binding::ContextValueData &d,
                                   error::ErrorCollector &errors);
Type context_value(AnswersSolver &s, const Type &manager, IsAsync is_async, py::TextRange range,
                   error::ErrorCollector &errors);
std::pair<Type, Type> context_value_exit(AnswersSolver &s, const Type &manager, IsAsync is_async,
                                         py::TextRange range, error::ErrorCollector &errors);
bool context_manager_suppresses(AnswersSolver &s, const Type &manager, IsAsync is_async);
bool context_manager_definitely_does_not_suppress(AnswersSolver &s, const Type &manager,
                                                  IsAsync is_async);

// --- Exceptions (solve_exceptions.cpp).
Type binding_to_type_exception_class(AnswersSolver &s, const py::Expr &expr, bool is_star,
                                     error::ErrorCollector &errors);
Type binding_to_type_exception_handler(AnswersSolver &s, const binding::ExceptionHandlerData &d,
                                       error::ErrorCollector &errors);
void check_is_exception(AnswersSolver &s, const py::Expr &expr, py::TextRange range,
                        bool allow_none, error::ErrorCollector &errors);

// --- `super()` (solve_super.cpp).
Type solve_super_binding(AnswersSolver &s, const binding::SuperInstanceData &d,
                         error::ErrorCollector &errors);

// --- Yields (solve_returns.cpp).
YieldResult solve_yield(AnswersSolver &s, const binding::BindingYield &b,
                        error::ErrorCollector &errors);
YieldFromResult solve_yield_from(AnswersSolver &s, const binding::BindingYieldFrom &b,
                                 error::ErrorCollector &errors);

} // namespace torvane::alt
