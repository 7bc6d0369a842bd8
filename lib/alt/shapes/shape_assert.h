// `assert_shape(x, shape)`: the shape of `x` (a shaped array, a shape-bounded type variable,
// or anything as a shapeless shape when it is `Any`) must be equivalent to the written shape
// (a tuple display of dimensions, or the bare `IntTuple` class for any shape).

#pragma once

#include "lib/alt/answers/answers_solver.h"

#include "lib/alt/shapes/shape_hooks.h"
#include <string>

namespace torvane::alt {

// A shape written as a Python tuple: "()", "(4,)", "(2, N)", "(*IntTuple)".
std::string format_assert_shape_shape(const IntTuple &shape);

} // namespace torvane::alt
