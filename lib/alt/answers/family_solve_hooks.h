// The solve step of every key family, as the demand machinery (families.h) calls it: declared
// here, below the capabilities, and defined beside the analysis each belongs to, so that the
// demand protocol reaches binding solving at this one place.
//   solve_binding_result  the main family (solve/solve.cpp), an answer or a forward
//   solve_key             the other families, one overload each: solve.cpp (expectations,
//                         exports, decorators, yields), type_form/type_forms.cpp (annotations,
//                         type aliases, legacy type parameters), class/class_solve.cpp (the
//                         class families), function/function_solve.cpp and
//                         function/function_undecorated.cpp (the function families); the main
//                         family's `solve_key` is never called
// and the main family's hooks around its step (solve/solve_main_family.cpp): the placeholder
// variable of a key still being calculated and the answer it receives, the finishing of
// answers, the lambda parameter types published before an answer is stored, and the fast paths
// that answer a key without calculating it.

#pragma once

#include "lib/alt/answers/context_fwd.h"
#include "lib/alt/answers/family_answers.h"
#include "lib/binding/binding.h"

#include <optional>
#include <span>

namespace torvane {
struct Var;
} // namespace torvane

namespace torvane::alt {

template <class K> struct KeyFamily;
template <class F> struct SolveResult;

// The family solve of the main family: an answer, or a forward to a published key.
SolveResult<KeyFamily<binding::Key>> solve_binding_result(AnswersSolver &s, Idx<binding::Key> idx,
                                                          const binding::Binding &binding,
                                                          py::TextRange range,
                                                          error::ErrorCollector &errors);

#define TORVANE_KEY_FAMILY(K, B, E)                                                                \
  AnswerOf<binding::K> solve_key(AnswersSolver &s, Idx<binding::K> idx, const binding::B &binding, \
                                 py::TextRange range, error::ErrorCollector &errors);
#include "lib/binding/key_kinds.def"

// A fresh solver variable standing for a key still being calculated.
Var fresh_recursive_var(AnswersSolver &s);
TypeInfo finalize_recursive_key_answer(AnswersSolver &s, Var var, TypeInfo answer);
// Finishes the solver variables of `types` in the module's solver and reports what cannot be
// inferred (at `range`, or at the empty container's own range).
void sanitize_types(AnswersSolver &s, std::span<const Type *const> types, py::TextRange range,
                    error::ErrorCollector &errors);
// Publishes the types of the lambda parameters owned by `idx` (before its answer is stored).
void publish_owned_lambda_params(AnswersSolver &s, Idx<binding::Key> idx);
// The `Key` fast paths: an answer that needs no calculation of the key itself.
std::optional<TypeInfo> key_fast_path(AnswersSolver &s, Idx<binding::Key> idx,
                                      const binding::Binding &binding);

} // namespace torvane::alt
