// List displays as shapes: against a hint that holds the companion package's markers
// `IntListLiteral[S]` (a list of integers whose values are the shape) or
// `RegularNestedList[S, T]` (a regularly nested list whose nesting is the shape), a display is
// projected onto the marker with the shape it spells, which binds the function's `S`.

#pragma once

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/call/callable_infer.h"

#include "lib/alt/shapes/shape_hooks.h"
#include <optional>

namespace torvane::alt {} // namespace torvane::alt
