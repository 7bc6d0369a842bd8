// The declaration text of a type parameter ("T: int = str", "*Ts", "**P"), shared by its
// standalone form and the form inside a generic's parameter list; the caller decides how the
// nested types are written.

#pragma once

#include "types/display.h"
#include "types/quantified.h"
#include "types/shapes/dimkit_ops.h"

#include <string>

namespace torvane::detail {

// `empty_constraints` says whether an empty constraint list still writes ": ()".
template <typename Nested>
std::string tparam_text(const Quantified &q, bool empty_constraints, Nested &&nested) {
  std::string out = display_name_with_prefix(q);
  switch (q.restriction.kind()) {
  case Restriction::Kind::Bound:
    out += ": ";
    nested(out, q.restriction.bound_type());
    break;
  case Restriction::Kind::Constraints: {
    const auto &cs = q.restriction.constraint_list();
    if (cs.empty() && !empty_constraints) break;
    out += ": (";
    for (size_t i = 0; i < cs.size(); ++i) {
      if (i > 0) out += ", ";
      nested(out, cs[i]);
    }
    out += ')';
    break;
  }
  case Restriction::Kind::Dimkit:
    out += ": ";
    out += display_string(q.restriction.dimkit_restriction());
    break;
  case Restriction::Kind::Unrestricted:
    break;
  }
  if (q.default_ty) {
    out += " = ";
    nested(out, *q.default_ty);
  }
  return out;
}

} // namespace torvane::detail
