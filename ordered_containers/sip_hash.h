// SipHash-1-3 with both 64-bit keys zero: the 64-bit hash the global interners store with each
// value. Fixed keys make it the same in every run; it is used only inside the process.
//
// The streaming hasher takes the same writes as VantorHasher (bytes, little-endian integers,
// strings followed by one 0xFF byte), so a value's hash stream can be written once as a
// template over the hasher.

#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace torvane {

class SipHasher13 {
public:
  SipHasher13() = default;

  void write_bytes(const void *data, size_t len);
  void write_u8(uint8_t value) { write_bytes(&value, 1); }
  void write_u16(uint16_t value) { write_bytes(&value, 2); }
  void write_u32(uint32_t value) { write_bytes(&value, 4); }
  void write_u64(uint64_t value) { write_bytes(&value, 8); }
  void write_usize(size_t value) { write_u64(value); }
  // A string: its bytes, then one byte 0xFF.
  void write_str(std::string_view text) {
    write_bytes(text.data(), text.size());
    write_u8(0xFF);
  }

  uint64_t finish() const;

private:
  void compress(uint64_t word);

  uint64_t v0_ = 0x736f6d6570736575ull;
  uint64_t v1_ = 0x646f72616e646f6dull;
  uint64_t v2_ = 0x6c7967656e657261ull;
  uint64_t v3_ = 0x7465646279746573ull;
  uint64_t tail_ = 0;   // pending bytes, little-endian
  size_t ntail_ = 0;    // how many
  uint64_t length_ = 0; // bytes written in all
};

// The hash of one text as the interners compute it: its bytes, then one byte 0xFF.
uint64_t sip_hash13_str(std::string_view text);

} // namespace torvane
