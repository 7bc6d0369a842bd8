// The main family's side of the demand protocol as free functions taking the solving context:
// its solve step, the dispatch over binding kinds (solve.cpp); the placeholder variable of a key
// still being calculated and the answer it receives, the finishing of answers (solver variables
// pinned or sanitised, with their reports), the lambda parameter types published before an
// answer is stored, and the fast paths that answer a key without calculating it
// (solve_main_family.cpp). families.h calls them; the other families' solve steps are in
// solve_keys.h.

#pragma once

#include "lib/alt/answers/context_fwd.h"

#include <memory>
#include <optional>
#include <span>

namespace torvane {
struct Var;
struct PinError;
} // namespace torvane

namespace torvane::alt {

template <class K> struct KeyFamily;
template <class F> struct SolveResult;

// --- The solve step (solve.cpp).
// The family solve of the main family: an answer, or a forward to a published key.
SolveResult<KeyFamily<binding::Key>> solve_binding_result(AnswersSolver &s, Idx<binding::Key> idx,
                                                          const binding::Binding &binding,
                                                          py::TextRange range,
                                                          error::ErrorCollector &errors);
// The answer of a binding by its kind, before the finishing `solve_binding_result` adds.
TypeInfo binding_to_type_info(AnswersSolver &s, Idx<binding::Key> idx,
                              const binding::Binding &binding, py::TextRange range,
                              error::ErrorCollector &errors);
// The same for the kinds whose answer is a plain type.
Type binding_to_type(AnswersSolver &s, Idx<binding::Key> idx, const binding::Binding &binding,
                     py::TextRange range, error::ErrorCollector &errors);

// --- Recursion hooks (solve_main_family.cpp from here on).
// A fresh solver variable standing for a key still being calculated.
Var fresh_recursive_var(AnswersSolver &s);
TypeInfo finalize_recursive_key_answer(AnswersSolver &s, Var var, TypeInfo answer);

// --- Finishing answers.
// Pins what is left open in `ty` (empty containers) and reports it (solve.cpp).
void pin_all_placeholder_types(AnswersSolver &s, Type &ty, py::TextRange range,
                               error::ErrorCollector &errors);
// Finishes the solver variables of `types` in the module's solver and reports what cannot be
// inferred (at `range`, or at the empty container's own range).
void sanitize_types(AnswersSolver &s, std::span<const Type *const> types, py::TextRange range,
                    error::ErrorCollector &errors);
void report_pin_error(const PinError &pin, py::TextRange range, error::ErrorCollector &errors);

// --- Before the answer is stored, and without calculating.
// The partial answer of a name pinned by its first use at the current stack depth.
std::shared_ptr<const TypeInfo> check_partial_answer(const AnswersSolver &s, Idx<binding::Key> idx);
// Publishes the types of the lambda parameters owned by `idx` (before its answer is stored).
void publish_owned_lambda_params(AnswersSolver &s, Idx<binding::Key> idx);
// The `Key` fast paths: an answer that needs no calculation of the key itself.
std::optional<TypeInfo> key_fast_path(AnswersSolver &s, Idx<binding::Key> idx,
                                      const binding::Binding &binding);

} // namespace torvane::alt
