// File: types/internal/hash.h
//
// The hash feed of the type model. Every record feeds primitive items into a `Hasher` in the
// order its equality compares fields; all three hashers that meet types (the small-map
// hasher, the Fx hasher and the standard keyed hasher) see the same items, so any of them
// agrees with equality. `Hasher` mixes with the multiply-rotate step
// state = (rotl(state, 5) ^ item) * 0x517CC1B727220A95.
//
// A `Type` with a heap payload feeds its cached structural hash (one item) instead of walking
// the payload again; the cache is computed from the same feed, so equal types feed equal
// items.

#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace torvane {

class Hasher {
public:
  static constexpr uint64_t kSeed = 0x517CC1B727220A95ULL;

  void add(uint64_t item) { state_ = (std::rotl(state_, 5) ^ item) * kSeed; }
  void add_bytes(std::string_view bytes) {
    size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
      uint64_t w;
      std::memcpy(&w, bytes.data() + i, 8);
      add(w);
    }
    uint64_t tail = 0;
    std::memcpy(&tail, bytes.data() + i, bytes.size() - i);
    add(tail ^ (uint64_t{bytes.size() - i} << 56));
  }
  // Texts feed their bytes and then 0xFF, so a text is never a prefix of another's feed.
  void add_str(std::string_view s) {
    add_bytes(s);
    add(0xFF);
  }
  uint64_t finish() const { return state_; }
  // The 32-bit form kept by small maps and by the hash caches: never 0, so 0 can mean
  // "not computed".
  uint32_t finish32() const {
    uint64_t h = state_ ^ (state_ >> 29);
    h *= 0xBF58476D1CE4E5B9ULL;
    h ^= h >> 32;
    auto r = static_cast<uint32_t>(h);
    return r == 0 ? 1 : r;
  }

private:
  uint64_t state_ = 0;
};

// Generic feeds for plain data. Records provide `void hash_into(Hasher &, const T &)` found by
// argument-dependent lookup.
template <class T> void hash_value(Hasher &h, const T &v);

namespace detail {
template <class T> struct IsVector : std::false_type {};
template <class T, class A> struct IsVector<std::vector<T, A>> : std::true_type {};
template <class T> struct IsOptional : std::false_type {};
template <class T> struct IsOptional<std::optional<T>> : std::true_type {};
} // namespace detail

template <class T> void hash_value(Hasher &h, const T &v) {
  if constexpr (std::is_same_v<T, bool>) {
    h.add(v ? 1 : 0);
  } else if constexpr (std::is_enum_v<T>) {
    h.add(static_cast<uint64_t>(v));
  } else if constexpr (std::is_integral_v<T>) {
    h.add(static_cast<uint64_t>(v));
  } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>) {
    h.add_str(v);
  } else if constexpr (detail::IsVector<T>::value) {
    h.add(v.size());
    for (const auto &e : v) hash_value(h, e);
  } else if constexpr (detail::IsOptional<T>::value) {
    h.add(v.has_value() ? 1 : 0);
    if (v) hash_value(h, *v);
  } else {
    hash_into(h, v);
  }
}

} // namespace torvane
