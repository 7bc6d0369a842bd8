// Dimension names declared on a class (`@shape_vars("N")` or `@static_jaxtyping("n")` on the
// class statement) join the class's type parameters after its own.

#pragma once

#include "lib/alt/answers/answers_solver.h"

#include <vector>

namespace torvane::alt {

// The class's type parameters with its declared dimensions appended (`name_range`: the class
// name); a declared name that is already one of the class's own parameters is reported, and
// the list is validated as every class's is (default order, defaults naming earlier ones).
std::vector<Quantified> finalize_class_tparams(AnswersSolver &solver, py::TextRange name_range,
                                               std::vector<Quantified> tparams,
                                               error::ErrorCollector &errors);

} // namespace torvane::alt
