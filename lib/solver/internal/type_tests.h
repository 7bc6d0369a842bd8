// Small tests on a type's form that several rule files of the solver ask.
#pragma once

#include "types/all.h"

namespace torvane::solver_internal {

// The unknown dimension (`int` as a dimension) of the shape model.
inline bool is_unknown_dimension(const Type &t) {
  const Int *i = t.get_if<TypeKind::Int>();
  return i && i->kind() == Int::Kind::Int;
}

// An instance of one of the classes the type model knows by name.
inline bool is_known_instance(const Type &t, KnownClass k) {
  const ClassType *c = t.get_if<TypeKind::ClassType>();
  return c && c->has_known_class(k);
}

} // namespace torvane::solver_internal
