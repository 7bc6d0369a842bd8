// The positions of a few `CalcId`s in a list their owner keeps, by family and key index: a
// small group or generation finds a key in a bucket or two of one 64-byte table instead of
// comparing it with every key listed before it. The module is not hashed (keys of two modules
// alike in both probe one bucket further); the owner's list tells the keys apart. Open
// addressing with linear probing, at most half full. Belongs to one thread; no lock.

#pragma once

#include "lib/alt/answers/calc_id.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace torvane::alt::internal {

class SmallCalcTable {
public:
  // The most positions the table holds.
  static constexpr size_t kCapacity = 32;
  static constexpr uint32_t kNone = UINT32_MAX;

  // The position of `k`, or kNone; `key_at(position)` gives the key listed there.
  template <class KeyAt>
  [[gnu::always_inline]] uint32_t find(const CalcId &k, const KeyAt &key_at) const {
    for (uint32_t at = bucket(k);; at = (at + 1) & kMask) {
      const uint8_t held = buckets_[at];
      if (held == 0) return kNone;
      if (key_at(held - 1u) == k) return held - 1u;
    }
  }
  // Files `position` (below kCapacity) for `k`, which has none yet.
  void insert(const CalcId &k, uint32_t position) {
    uint32_t at = bucket(k);
    while (buckets_[at] != 0) at = (at + 1) & kMask;
    buckets_[at] = static_cast<uint8_t>(position + 1);
  }
  void clear() { buckets_ = {}; }

private:
  static constexpr uint32_t kBits = 6;
  static constexpr uint32_t kMask = (uint32_t{1} << kBits) - 1;
  static_assert(kCapacity * 2 <= (size_t{1} << kBits));

  static uint32_t bucket(const CalcId &k) {
    const uint64_t packed = (uint64_t{k.family()} << 32) | k.idx();
    return static_cast<uint32_t>((packed * 0x9E3779B97F4A7C15ull) >> (64 - kBits));
  }

  // Position plus one; 0 is an empty bucket.
  std::array<uint8_t, size_t{1} << kBits> buckets_{};
};

} // namespace torvane::alt::internal
