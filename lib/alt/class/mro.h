// `calculate_class_mro`: the answer of `KeyClassMro`, the linearization (`ClassMro`, in
// class_mro.h) computed from the class's bases and their answers read through the context.

#pragma once

#include "lib/alt/class/class_mro.h"
#include "lib/alt/queries/solver_queries.h"
#include "lib/error/collector.h"

namespace torvane {

// The `KeyClassMro` answer: reads the class's bases and its bases' answers through the context
// (an absent answer counts as `Cyclic`), then `ClassMro::new_`.
ClassMro calculate_class_mro(const Class &cls, SolverQueries &ctx, error::ErrorCollector &errors);

} // namespace torvane
