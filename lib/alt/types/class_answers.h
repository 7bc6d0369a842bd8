// Two small per-class answers: `VarianceMap` (the answer of `KeyVariance`, the variance of each
// class type parameter in parameter order) and `AbstractClassMembers` (the answer of
// `KeyAbstractClassCheck`, the abstract members a class leaves unimplemented, in discovery
// order).

#pragma once

#include "ordered_containers/small_map.h"
#include "ordered_containers/small_set.h"
#include "types/all.h"

#include <string>

namespace torvane {

struct VarianceMap {
  SmallMap<Name, Variance> map;

  // The variance of the parameter, or none when the class has no such parameter.
  const Variance *get(const Name &param) const { return map.get(param); }

  friend bool operator==(const VarianceMap &a, const VarianceMap &b);
};

// "{T: covariant, U: invariant, }"; every entry, the last too, ends with ", ".
std::string display_string(const VarianceMap &m);
void debug_fmt(std::string &out, const VarianceMap &m);

struct AbstractClassMembers {
  SmallSet<Name> unimplemented_abstract_methods;

  friend bool operator==(const AbstractClassMembers &a, const AbstractClassMembers &b);
};

// "AbstractClassCheck({Name(\"a\"), Name(\"b\")})".
std::string display_string(const AbstractClassMembers &m);

} // namespace torvane
