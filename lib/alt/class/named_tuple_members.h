// The members a class gets from being a named tuple (`__init__`, `_replace`,
// `__match_args__`, `__iter__`, `__new__`) or from being made by `NewType` (`__new__`,
// `__init__`), as synthesized method signatures over the class's element and base types.

#pragma once

#include "lib/alt/queries/solver_queries.h"
#include "lib/alt/types/class_field.h"
#include "lib/alt/types/synthesized.h"

#include <vector>

namespace torvane {

// The union of the given types, as the module's solver forms it.
using UnionOf = FunctionRef<Type(std::vector<Type>)>;

ClassSynthesizedFields named_tuple_synthesized_fields(const Class &cls, const ClassMetadata &md,
                                                      UnionOf unions, SolverQueries &ctx);

ClassSynthesizedFields new_type_synthesized_fields(const Class &cls, const ClassMetadata &md,
                                                   SolverQueries &ctx);

} // namespace torvane
