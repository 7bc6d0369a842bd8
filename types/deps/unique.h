// File: types/deps/unique.h
//
// STAND-IN for util's unique ids (not landed yet): `Unique`, a 64-bit number unique within the
// process, handed out by `UniqueFactory`; compared, ordered and hashed as that number; its text
// is the decimal number, or "_" for the zero identity. Replace with util's when it lands.

#pragma once

#include "types/internal/hash.h"

#include <fmt/format.h>

#include <atomic>
#include <cstdint>

namespace torvane {

struct Unique {
  uint64_t value = 0;

  static Unique zero() { return Unique{0}; }
  friend bool operator==(Unique, Unique) = default;
  friend int compare(Unique a, Unique b) {
    return a.value < b.value ? -1 : a.value > b.value ? 1 : 0;
  }
  friend void hash_into(Hasher &h, Unique u) { h.add(u.value); }
};

class UniqueFactory {
public:
  Unique fresh() { return Unique{next_.fetch_add(1, std::memory_order_relaxed)}; }

private:
  std::atomic<uint64_t> next_{1};
};

} // namespace torvane

template <> struct fmt::formatter<torvane::Unique> : fmt::formatter<std::string_view> {
  auto format(torvane::Unique u, format_context &ctx) const {
    if (u.value == 0) return fmt::formatter<std::string_view>::format("_", ctx);
    return fmt::format_to(ctx.out(), "{}", u.value);
  }
};
