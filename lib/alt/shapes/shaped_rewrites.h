// Class types of registered shaped-array classes and shaped arrays are interchangeable in
// calls: these rewrites turn one into the other on a type and its direct components (they do
// not descend further).

#pragma once

#include "lib/alt/answers/answers_solver.h"

namespace torvane::alt {

// Class types of registered shaped-array classes become shaped arrays.
void canonicalize_shape_dsl_type(AnswersSolver &solver, Type &t);
// Shaped arrays are rebuilt from their own shape (a computed shape moves into the class's
// shape argument).
void apply_meta_shape(AnswersSolver &solver, Type &t);
// Class types and shaped arrays of registered classes become shaped arrays read from their
// shape argument.
void reproject_tuple_carrier_shape(AnswersSolver &solver, Type &t);

} // namespace torvane::alt
