/*
 * Picks the variables whose type parameter at the same index has a dimkit restriction, after
 * checking that both lists are equally long.
 */
#include "types/shapes/dimkit_vars.h"

#include "util/check.h"

namespace torvane {

std::vector<Var> dimkit_vars(std::span<const Quantified> tparams, std::span<const Var> vars) {
  TORVANE_CHECK(tparams.size() == vars.size(),
                "fresh callable variables must align with type parameters");
  std::vector<Var> out;
  for (size_t i = 0; i < tparams.size(); ++i) {
    if (tparams[i].restriction.kind() == Restriction::Kind::Dimkit) out.push_back(vars[i]);
  }
  return out;
}

} // namespace torvane
