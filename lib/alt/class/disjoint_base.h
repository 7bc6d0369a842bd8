// The `KeyClassDisjointBase` answer: the nearest class whose instance layout cannot be shared
// (a class marked as a disjoint base, or a dataclass that adds slots), and the report of two
// unrelated such classes among the bases.

#pragma once

#include "lib/alt/queries/solver_queries.h"
#include "lib/alt/types/class_bases.h"
#include "lib/alt/types/class_field.h"
#include "lib/alt/types/synthesized.h"

namespace torvane {

// Reads the disjoint-base answers of the direct bases through `base_answer` (null when not
// available).
ClassDisjointBase calculate_class_disjoint_base(
    const Class &cls,
    FunctionRef<std::shared_ptr<const ClassDisjointBase>(const Class &)> base_answer,
    SolverQueries &ctx, error::ErrorCollector &errors);

} // namespace torvane
