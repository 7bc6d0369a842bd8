// `ClassBases`: the answer of `KeyClassBaseType`, the class types a class inherits from in
// source order with the range of each, the tuple shape its instances have when it derives
// from a tuple, and the pydantic strict-mode mark. `object` is never stored as a base.
//
// `ClassDisjointBase`: the answer of `KeyClassDisjointBase`, the nearest class whose instance
// layout cannot be shared with another such class.

#pragma once

#include "types/all.h"
#include "types/identity.h"

#include <optional>
#include <string>
#include <vector>

namespace torvane {

struct ClassBases {
  std::vector<ClassType> base_types;
  // Parallel to `base_types`.
  std::vector<TextRange> base_ranges;
  std::optional<Tuple> tuple_ancestor;
  bool has_pydantic_strict_metadata = false;
};

// The empty placeholder: no bases, no tuple ancestor, flag false.
const ClassBases &recursive_class_bases();

// The base types, tuple ancestor and flag; the ranges do not take part.
bool type_eq(const ClassBases &l, const ClassBases &r, TypeEqCtx &ctx);
// "ClassBases({})" with the base types joined by ", ".
std::string display_string(const ClassBases &b);
void debug_fmt(std::string &out, const ClassBases &b);

struct ClassDisjointBase {
  std::optional<Class> representative;
};

bool type_eq(const ClassDisjointBase &l, const ClassDisjointBase &r, TypeEqCtx &ctx);
// "ClassDisjointBase({})" with the representative's name, or "ClassDisjointBase(None)".
std::string display_string(const ClassDisjointBase &d);
void debug_fmt(std::string &out, const ClassDisjointBase &d);

} // namespace torvane
