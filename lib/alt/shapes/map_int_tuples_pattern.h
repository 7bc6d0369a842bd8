// `MapIntTuples[mapper, source]` as the annotation of a parameter is a pattern: the argument's
// members are run backwards through the mapper to the shapes that produced them, the argument
// must be a sequence of the mapped members, and the tuple of recovered shapes is checked
// against the source, which binds a source type variable at the call.

#pragma once

#include "lib/alt/answers/answers_solver.h"

#include "lib/alt/shapes/shape_hooks.h"
#include <optional>

namespace torvane::alt {

// Every pending shape-language call in `t` replaced, innermost first, by its fallback.
void approximate_map_int_tuples_pattern_view(Type &t);

} // namespace torvane::alt
