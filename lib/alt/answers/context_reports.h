// Reports and quiet questions every capability asks of the solving context, as free functions
// taking it (answers_solver.cpp): the report that answers the error `Any`, assignability asked
// without reporting, and a collector that drops what it is given.

#pragma once

#include "lib/alt/answers/context_fwd.h"

#include <string>

namespace torvane::alt {

// Reports `message` of `kind` at `range` and answers the error `Any`.
Type error(AnswersSolver &s, error::ErrorCollector &errors, py::TextRange range, ErrorKind kind,
           std::string message);
// Whether `got` is assignable to `want`: a fresh check that reports nothing.
bool is_assignable_quietly(AnswersSolver &s, const Type &got, const Type &want);
// A collector whose diagnostics are dropped.
error::ErrorCollector discarding_collector(const AnswersSolver &s);

} // namespace torvane::alt
