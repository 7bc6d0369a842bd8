// The hash feed of the type model. Every record feeds primitive items into a `Hasher` (the
// `VantorHasher` of the small maps: state = (rotl(state, 5) ^ item) * 0x517CC1B727220A95) in
// the order its equality compares fields, through `hash_into(Hasher &, const T &)`. Because
// the small maps, the Fx tables and the standard keyed tables all see the same items, any of
// them agrees with equality.
//
// A `Type` with a heap payload feeds its cached structural hash (one item) instead of walking
// the payload again; the cache is computed from the same feed, so equal types feed equal
// items.

#pragma once

#include "ordered_containers/hash.h"

#include <cstdint>

namespace torvane {

using Hasher = VantorHasher;

// The 32-bit form of a hash: mixed from the full state and never 0. The record caches keep its
// lower 21 bits (types/arc.h).
inline uint32_t finish32(const Hasher &h) {
  uint64_t s = h.finish64();
  s ^= s >> 29;
  s *= 0xBF58476D1CE4E5B9ULL;
  s ^= s >> 32;
  auto r = static_cast<uint32_t>(s);
  return r == 0 ? 1 : r;
}

} // namespace torvane
