// Operations on type parameters and their restrictions: the gradual form of a parameter (what
// replaces it when it must disappear), the type a restriction stands for, and the standard
// class of a type-parameter object.

#pragma once

#include "types/quantified.h"
#include "types/type.h"

#include <optional>

namespace torvane {

class Stdlib;
class TypeHeap;
class ClassType;

// With a default: the default with every type parameter inside it made gradual in turn.
// Without: implicit Any (TypeVar), the gradual dimension (IntVar), `...` (ParamSpec),
// tuple[Any, ...] (TypeVarTuple).
Type as_gradual_type_helper(QuantifiedKind kind, const std::optional<Type> &default_ty);
inline Type gradual_type(const Quantified &q) {
  return as_gradual_type_helper(q.kind, q.default_ty);
}
// The type a restriction stands for (the upper bound used when a value is needed).
Type restriction_as_type(const Restriction &r, QuantifiedKind kind, const Stdlib &stdlib,
                         const TypeHeap &heap);
const ClassType &quantified_class_type(QuantifiedKind kind, const Stdlib &stdlib);

} // namespace torvane
