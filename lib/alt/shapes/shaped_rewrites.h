// Class types of registered shaped-array classes and shaped arrays are interchangeable in
// calls: these rewrites turn one into the other on a type and its direct components (they do
// not descend further).

#pragma once

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/shapes/shape_hooks.h"

namespace torvane::alt {

// Shaped arrays are rebuilt from their own shape (a computed shape moves into the class's
// shape argument).
void apply_meta_shape(AnswersSolver &solver, Type &t);

} // namespace torvane::alt
