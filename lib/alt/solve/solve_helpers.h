// The helpers of binding solving that every capability calls, as free functions taking the
// solving context: iteration (solve_iterate.cpp) and the type an annotation key gives its target
// (solve.cpp), with the context's reports and quiet questions (../answers/context_reports.h) for
// the units that use both.

#pragma once

#include "lib/alt/answers/context_fwd.h"
#include "lib/alt/answers/context_reports.h"
#include "lib/alt/expr/expr_recursion.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace torvane {
struct IterationResult;
namespace binding {
struct KeyAnnotation;
} // namespace binding
} // namespace torvane

namespace torvane::alt {

// Iterating a value of type `iterable` (a `for` loop, unpacking, `*args`): the element types;
// errors at `range`.
std::vector<IterationResult> iterate(AnswersSolver &s, const Type &iterable, py::TextRange range,
                                     error::ErrorCollector &errors);
// Iteration with the error context of the caller (none: "Type `T` is not iterable").
std::vector<IterationResult> iterate(AnswersSolver &s, const Type &iterable, py::TextRange range,
                                     error::ErrorCollector &errors,
                                     const std::function<error::ErrorContext()> &context);
// The type an annotation key gives its target, if it has one.
std::optional<Type> annotation_type(AnswersSolver &s, Idx<binding::KeyAnnotation> idx);

} // namespace torvane::alt
