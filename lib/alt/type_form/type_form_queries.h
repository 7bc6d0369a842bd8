// Questions about types asked without reporting, as free functions taking the solving
// context (type_form_queries.cpp): assignability, equivalence and consistency, the run-time
// type of a value, the forced type a narrowing starts from, the key a name had before it was
// narrowed, and the union that keeps a gradual dimension.

#pragma once

#include "lib/alt/answers/context_fwd.h"

#include <optional>
#include <vector>

namespace torvane::alt {

// Whether `got` is assignable to `want` (and why not), in a fresh check that reports nothing.
bool is_subset_eq(AnswersSolver &s, const Type &got, const Type &want);
std::optional<SubsetError> is_subset_eq_with_reason(AnswersSolver &s, const Type &got,
                                                    const Type &want);
bool is_equivalent(AnswersSolver &s, const Type &a, const Type &b);
bool is_consistent(AnswersSolver &s, const Type &a, const Type &b);
// What `type(x)` is for a value `x` of type `ty`.
Type runtime_type_of(AnswersSolver &s, Type ty);
// The type a narrowing starts from: a solver variable forced to its answer.
Type force_for_narrowing(AnswersSolver &s, const Type &ty, py::TextRange range,
                         error::ErrorCollector &errors);
// The key of the name bound at `range`, followed back through forwards and narrowings.
Idx<binding::Key> binding_before_narrowing(AnswersSolver &s, py::TextRange range);
// The union of `types`; when one is the gradual tensor dimension, the integer dimensions fold
// into it.
Type unions_or_gradual(AnswersSolver &s, std::vector<Type> types);

} // namespace torvane::alt
