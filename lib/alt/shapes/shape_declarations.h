// Dimension names declared on a class (`@shape_vars("N")` or `@static_jaxtyping("n")` on the
// class statement) join the class's type parameters after its own.

#pragma once

#include "lib/alt/answers/answers_solver.h"

#include "lib/alt/shapes/shape_hooks.h"
#include <vector>

namespace torvane::alt {} // namespace torvane::alt
