/*
 * Reads a keyword argument's type as a dimension in two stages, the type itself first and
 * assignability to `int` second, and unwraps the marker annotation.
 */
#include "lib/alt/call/captured_named_int.h"

#include "lib/solver/shapes/shape_hooks.h"
#include "lib/solver/subset.h"
#include "types/stdlib.h"

namespace torvane {

std::optional<Type> capture_named_ints_target(const Type &t) {
  const auto *ct = t.get_if<TypeKind::ClassType>();
  if (ct == nullptr || !ct->has_known_class(KnownClass::Dimkits_CaptureNamedInts)) {
    return std::nullopt;
  }
  // This guard keeps the index below in range.
  if (ct->targs().size() != 1) return std::nullopt;
  return ct->targs().args()[0];
}

std::optional<Int> captured_named_int(SolverQueries &cx, const Type &t) {
  if (t.is_any()) return Int::gradual();
  // A fresh check: the call's own variables are not solved by asking.
  Subset subset(cx.solver(), TypeOrder(cx.answers()));
  const Type int_ty = cx.answers().stdlib().plain_type(Stdlib::Row::int_);
  if (subset.is_subset_eq(t, int_ty).is_ok()) return Int::gradual();
  return std::nullopt;
}

std::optional<Int> named_int_of_argument(SolverQueries &cx, const Type &t) {
  // Order matters: the literal 3 is also assignable to `int`, so the other stage first would lose
  // its size and give the gradual dimension.
  if (std::optional<Int> i = shape::dimension_of_type(t)) return i;
  return captured_named_int(cx, t);
}

} // namespace torvane
