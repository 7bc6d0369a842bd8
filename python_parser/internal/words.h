// Eight bytes of text at a time: the scans of the lexer and of the string decoder skip runs
// of ordinary bytes a word per step.

#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace torvane::py::internal {

static_assert(std::endian::native == std::endian::little,
              "a word's first byte is its lowest, so the first match is the lowest set bit");

inline constexpr uint64_t kLowBits = 0x7F7F7F7F7F7F7F7FULL;
inline constexpr uint64_t kHighBits = 0x8080808080808080ULL;

[[gnu::always_inline]] inline uint64_t load_word(const char *p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof(w));
  return w;
}

// The high bit of each byte of the result is set where `word` holds byte `c` (exactly: no
// carry crosses a byte).
[[gnu::always_inline]] inline uint64_t bytes_equal(uint64_t word, char c) {
  uint64_t x = word ^ (0x0101010101010101ULL * static_cast<unsigned char>(c));
  return ~(((x & kLowBits) + kLowBits) | x) & kHighBits;
}

// The index of the first byte marked in a nonzero result of the above.
[[gnu::always_inline]] inline uint32_t first_marked(uint64_t marks) {
  return static_cast<uint32_t>(std::countr_zero(marks) / 8);
}

} // namespace torvane::py::internal
