// List displays as shapes: against a hint that holds the companion package's markers
// `IntListLiteral[S]` (a list of integers whose values are the shape) or
// `RegularNestedList[S, T]` (a regularly nested list whose nesting is the shape), a display is
// projected onto the marker with the shape it spells, which binds the function's `S`.

#pragma once

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/call/callable_infer.h"
#include "lib/alt/expr/argument_cache.h"

#include <optional>

namespace torvane::alt {

// The display's type projected onto a marker of its hint; none when no marker takes it (the
// display is then an ordinary list).
std::optional<Type> project_shape_list_literal(AnswersSolver &solver, const py::ExprList &list,
                                               const HintRef *hint, error::ErrorCollector &errors);
// A parameter's type as the function's body sees it: `IntListLiteral[...]` is `list[int]`.
Type int_list_literal_parameter_body_type(AnswersSolver &solver, Type ty);
// The type of a slice bound: a bound naming a symbolic dimension keeps it (with shapes on).
Type infer_shape_index_slice_bound(AnswersSolver &solver, const py::Expr &bound,
                                   error::ErrorCollector &errors);

} // namespace torvane::alt
