#include "ordered_containers/sip_hash.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace torvane {

namespace {

struct State {
  uint64_t v0, v1, v2, v3;

  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }
  void compress(uint64_t m) {
    v3 ^= m;
    round();
    v0 ^= m;
  }
  uint64_t finish(uint64_t length, uint64_t tail) {
    uint64_t b = (length & 0xFF) << 56 | tail;
    compress(b);
    v2 ^= 0xFF;
    round();
    round();
    round();
    return v0 ^ v1 ^ v2 ^ v3;
  }
};

uint64_t load_word(const unsigned char *p) {
  uint64_t out;
  std::memcpy(&out, p, 8);
  return out;
}

// The last 0 to 7 bytes of a text, little-endian, read without a byte loop: two overlapping
// 4-byte loads, or the first, middle and last byte. Never reads outside the `n` bytes (an
// empty tail may come with a null pointer).
[[gnu::always_inline]] inline uint64_t load_tail(const unsigned char *p, size_t n) {
  if (n >= 4) {
    uint32_t lo, hi;
    std::memcpy(&lo, p, 4);
    std::memcpy(&hi, p + n - 4, 4);
    return uint64_t{lo} | uint64_t{hi} << (8 * (n - 4));
  }
  if (n == 0) return 0;
  return uint64_t{p[0]} | uint64_t{p[n / 2]} << (8 * (n / 2)) | uint64_t{p[n - 1]} << (8 * (n - 1));
}

} // namespace

void SipHasher13::compress(uint64_t word) {
  State s{v0_, v1_, v2_, v3_};
  s.compress(word);
  v0_ = s.v0;
  v1_ = s.v1;
  v2_ = s.v2;
  v3_ = s.v3;
}

void SipHasher13::write_bytes(const void *data, size_t len) {
  const auto *p = static_cast<const unsigned char *>(data);
  length_ += len;
  if (ntail_ != 0) {
    size_t take = std::min(len, 8 - ntail_);
    tail_ |= load_tail(p, take) << (8 * ntail_);
    ntail_ += take;
    p += take;
    len -= take;
    if (ntail_ < 8) return;
    compress(tail_);
    tail_ = 0;
    ntail_ = 0;
  }
  State s{v0_, v1_, v2_, v3_};
  for (; len >= 8; len -= 8, p += 8) s.compress(load_word(p));
  v0_ = s.v0;
  v1_ = s.v1;
  v2_ = s.v2;
  v3_ = s.v3;
  tail_ = load_tail(p, len);
  ntail_ = len;
}

uint64_t SipHasher13::finish() const {
  State s{v0_, v1_, v2_, v3_};
  return s.finish(length_, tail_);
}

uint64_t sip_hash13_str(std::string_view text) {
  State s{0x736f6d6570736575ull, 0x646f72616e646f6dull, 0x6c7967656e657261ull,
          0x7465646279746573ull};
  const auto *p = reinterpret_cast<const unsigned char *>(text.data());
  size_t len = text.size();
  for (; len >= 8; len -= 8, p += 8) s.compress(load_word(p));
  // The remaining bytes and the 0xFF terminator make at most 8 bytes.
  uint64_t tail = load_tail(p, len) | uint64_t{0xFF} << (8 * len);
  if (len == 7) {
    s.compress(tail);
    tail = 0;
  }
  return s.finish(text.size() + 1, tail);
}

} // namespace torvane
