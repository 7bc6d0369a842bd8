// `Annotation`: what an annotation says of a variable, attribute or field: its qualifiers
// (outermost first) and, unless it is a bare qualifier, its type.

#pragma once

#include "types/function_ref.h"
#include "types/type.h"

#include <optional>
#include <string>
#include <vector>

namespace torvane {

class Substitution;

enum class Qualifier : uint8_t {
  Required,
  NotRequired,
  ReadOnly,
  ClassVar,
  Final,
  InitVar,
  Annotated,
  TypeAlias,
};

std::string_view qualifier_name(Qualifier q);
std::string_view debug_name(Qualifier q);

struct Annotation {
  std::vector<Qualifier> qualifiers;
  std::optional<Type> ty;

  // The same qualifiers; the type with the mapped parameters replaced (untouched when there
  // is no type or the map is empty).
  Annotation substitute_with(const Substitution &s) &&;
  // "_", T, or q1[q2[...[T]]].
  std::string display() const;

  friend bool operator==(const Annotation &, const Annotation &) = default;
  friend void debug_fmt(std::string &out, const Annotation &a);
};

} // namespace torvane
