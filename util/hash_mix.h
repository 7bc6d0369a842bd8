// Folding values into one running hash, for hashes of records built field by field.

#pragma once

#include <cstdint>

namespace torvane {

// Folds `value` into `hash`; the order of the folds matters.
inline void hash_mix(uint64_t &hash, uint64_t value) {
  hash ^= value + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2);
}

} // namespace torvane
