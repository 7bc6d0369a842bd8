// The helpers of binding solving that every capability calls, as free functions taking the
// solving context: iteration (solve_iterate.cpp), the report that answers the error `Any`,
// assignability asked without reporting, a collector that drops what it is given, and the type
// an annotation key gives its target (solve.cpp).

#pragma once

#include "lib/alt/answers/context_fwd.h"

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
// Reports `message` of `kind` at `range` and answers the error `Any`.
Type error(AnswersSolver &s, error::ErrorCollector &errors, py::TextRange range, ErrorKind kind,
           std::string message);
// Whether `got` is assignable to `want`: a fresh check that reports nothing.
bool is_assignable_quietly(AnswersSolver &s, const Type &got, const Type &want);
// A collector whose diagnostics are dropped.
error::ErrorCollector discarding_collector(const AnswersSolver &s);
// The type an annotation key gives its target, if it has one.
std::optional<Type> annotation_type(AnswersSolver &s, Idx<binding::KeyAnnotation> idx);

} // namespace torvane::alt
