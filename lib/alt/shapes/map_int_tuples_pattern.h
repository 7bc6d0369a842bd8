// `MapIntTuples[mapper, source]` as the annotation of a parameter is a pattern: the argument's
// members are run backwards through the mapper to the shapes that produced them, the argument
// must be a sequence of the mapped members, and the tuple of recovered shapes is checked
// against the source, which binds a source type variable at the call.

#pragma once

#include "lib/alt/answers/answers_solver.h"

#include <optional>

namespace torvane::alt {

// A mapping turned into a parameter pattern; any other type unchanged.
Type make_map_int_tuples_parameter_pattern(Type t);
// Every pending shape-language call in `t` replaced, innermost first, by its fallback.
void approximate_map_int_tuples_pattern_view(Type &t);
// The pattern of a parameter's (instantiated) type, if it is one.
const MapIntTuples *map_int_tuples_parameter_pattern(const Type &t);
const MapIntTuples *map_int_tuples_parameter_pattern(Type &&) = delete;
// The argument checked against the pattern: the argument's type.
Type check_map_int_tuples_parameter_pattern(AnswersSolver &solver, const MapIntTuples &pattern,
                                            const py::Expr &argument,
                                            const CallContext &call_context,
                                            FunctionRef<error::TypeCheckContext()> context,
                                            error::ErrorCollector &arg_errors,
                                            error::ErrorCollector &call_errors);
// The same for an argument already evaluated to `argument` (an argument matched before
// overload selection, an element of an unpacked argument, the tuple collected by `*args`).
Type check_map_int_tuples_parameter_pattern(AnswersSolver &solver, const MapIntTuples &pattern,
                                            const Type &argument, py::TextRange range,
                                            const CallContext &call_context,
                                            FunctionRef<error::TypeCheckContext()> context,
                                            error::ErrorCollector &call_errors);

} // namespace torvane::alt
