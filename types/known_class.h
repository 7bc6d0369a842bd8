// `KnownClass`: the tag of the 179 library classes the checker recognises by module and class
// name (types/known_class.def). A class definition gets its tag once, when its identity is
// made (top-level classes only); later stages compare tags instead of qualified names.

#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace torvane {

enum class KnownClass : uint8_t {
#define TORVANE_KNOWN_CLASS(name, module, cls) name,
#include "types/known_class.def"
#undef TORVANE_KNOWN_CLASS
};

// An optional tag held in one byte, 255 standing for none: every class definition carries
// one, and `std::optional` would double it.
class OptKnownClass {
public:
  constexpr OptKnownClass() = default;
  constexpr OptKnownClass(std::nullopt_t) {}
  constexpr OptKnownClass(KnownClass k) : raw_(static_cast<uint8_t>(k)) {}
  constexpr OptKnownClass(std::optional<KnownClass> k)
      : raw_(k ? static_cast<uint8_t>(*k) : kNone) {}

  constexpr bool has_value() const { return raw_ != kNone; }
  constexpr explicit operator bool() const { return has_value(); }
  // Only on a present tag.
  constexpr KnownClass operator*() const { return static_cast<KnownClass>(raw_); }
  constexpr operator std::optional<KnownClass>() const {
    return has_value() ? std::optional<KnownClass>(**this) : std::nullopt;
  }
  friend constexpr bool operator==(OptKnownClass a, KnownClass b) {
    return a.raw_ == static_cast<uint8_t>(b);
  }
  friend constexpr bool operator==(OptKnownClass a, OptKnownClass b) { return a.raw_ == b.raw_; }

private:
  static constexpr uint8_t kNone = 255;
  uint8_t raw_ = kNone;
};
static_assert(sizeof(OptKnownClass) == 1);

// The tag of the exact (module, class) pair, byte for byte; none for any other pair. Allocates
// nothing.
std::optional<KnownClass> known_class_lookup(std::string_view module, std::string_view cls);
std::string_view known_class_module(KnownClass k);
std::string_view known_class_name(KnownClass k);
std::string_view debug_name(KnownClass k);

} // namespace torvane
