// The dictionary methods a class-based TypedDict gets typed for its own keys: `__init__`,
// `items`, `get`, `update`, the merge operators (`__or__`, `__ror__`, `__ior__`), `values`, the
// key sets, and, as its keys allow, `clear`, `pop`, `popitem` and `setdefault`, as synthesized
// (mostly overloaded) signatures.

#pragma once

#include "lib/alt/class/named_tuple_members.h"
#include "lib/alt/queries/solver_queries.h"
#include "lib/alt/types/class_field.h"
#include "lib/alt/types/synthesized.h"

namespace torvane {

ClassSynthesizedFields typed_dict_synthesized_fields(const Class &cls, UnionOf unions,
                                                     SolverQueries &ctx);

} // namespace torvane
