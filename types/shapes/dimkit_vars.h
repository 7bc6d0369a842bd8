// The fresh variables of an instantiated callable that stand for its tensor-shape type
// parameters (`Flag`, `Index`, `NamedInts` restrictions): a call binds them from their sources
// as the values written there, not as widened types.

#pragma once

#include "types/quantified.h"
#include "types/type.h"

#include <span>
#include <vector>

namespace torvane {

// `vars[i]` was made for `tparams[i]`; the variables of the parameters with a tensor-shape
// restriction, in order (empty when there are none).
std::vector<Var> dimkit_vars(std::span<const Quantified> tparams, std::span<const Var> vars);

} // namespace torvane
