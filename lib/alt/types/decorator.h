// The answer of `KeyDecorator`: the type of one decorator expression and the deprecation it
// carries. Recognising the decorators that are not applied as functions is a call capability.

#pragma once

#include "types/all.h"
#include "types/deprecation.h"

#include <optional>
#include <string>

namespace torvane {

struct Decorator {
  Type ty;
  std::optional<Deprecation> deprecation;

  friend bool operator==(const Decorator &, const Decorator &) = default;
};

// "Decorator[{}]" with the type.
std::string display_string(const Decorator &d);

} // namespace torvane
