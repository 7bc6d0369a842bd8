// A `**kwargs` parameter annotated `CaptureNamedInts[X]` captures the keyword arguments it
// absorbs as named dimensions: each keyword's value is read as a dimension, the entries are
// collected into a `NamedInts` and that is checked against X.

#pragma once

#include "lib/alt/queries/solver_queries.h"
#include "types/shapes/dimension.h"

#include <optional>

namespace torvane {

// The target X of a `CaptureNamedInts[X]` annotation; none for any other type.
std::optional<Type> capture_named_ints_target(const Type &t);

// The dimension of a value that the type itself does not denote: the gradual dimension for
// `Any` and for a value assignable to `int`; none otherwise.
std::optional<Int> captured_named_int(SolverQueries &cx, const Type &t);

// The dimension a captured keyword binds to its name: the dimension the type denotes, else
// `captured_named_int`.
std::optional<Int> named_int_of_argument(SolverQueries &cx, const Type &t);

} // namespace torvane
