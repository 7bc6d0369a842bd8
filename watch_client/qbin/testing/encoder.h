// A small qbin encoder for tests only (the program never encodes qbin): builds PDUs byte by
// byte, so a test can write exactly the widths, tags and malformed pieces it means.

#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace torvane::qbin::testing {

class Encoder {
public:
  Encoder &byte(uint8_t b) {
    bytes_.push_back(b);
    return *this;
  }
  Encoder &raw(std::string_view text) {
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    return *this;
  }
  // A tagged integer in the narrowest width that holds it (or the given tag).
  Encoder &int_(int64_t v) {
    if (v >= INT8_MIN && v <= INT8_MAX) return fixed(0x03, v, 1);
    if (v >= INT16_MIN && v <= INT16_MAX) return fixed(0x04, v, 2);
    if (v >= INT32_MIN && v <= INT32_MAX) return fixed(0x05, v, 4);
    return fixed(0x06, v, 8);
  }
  Encoder &fixed(uint8_t tag, int64_t v, size_t width) {
    byte(tag);
    for (size_t i = 0; i < width; ++i)
      byte(static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i)));
    return *this;
  }
  Encoder &real(double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return fixed(0x07, static_cast<int64_t>(bits), 8);
  }
  Encoder &boolean(bool b) { return byte(b ? 0x08 : 0x09); }
  Encoder &null() { return byte(0x0a); }
  Encoder &skip() { return byte(0x0c); }
  Encoder &str(std::string_view text) {
    return byte(0x0d).int_(static_cast<int64_t>(text.size())).raw(text);
  }
  Encoder &bytes(std::string_view data) {
    return byte(0x02).int_(static_cast<int64_t>(data.size())).raw(data);
  }
  // Headers; the elements, entries (key then value) or rows follow.
  Encoder &array(int64_t n) { return byte(0x00).int_(n); }
  Encoder &object(int64_t n) { return byte(0x01).int_(n); }
  // A template header with its key list; then `rows` rows of one value (or skip) per key.
  Encoder &template_(std::initializer_list<std::string_view> keys, int64_t rows) {
    byte(0x0b).array(static_cast<int64_t>(keys.size()));
    for (std::string_view k : keys) str(k);
    return int_(rows);
  }

  const std::vector<uint8_t> &value() const { return bytes_; }

  // The whole PDU: magic, capabilities 0, the declared length of `body` and `body`.
  static std::vector<uint8_t> pdu(const Encoder &body) {
    Encoder out;
    out.byte(0x00).byte(0x02).byte(0).byte(0).byte(0).byte(0);
    out.int_(static_cast<int64_t>(body.bytes_.size()));
    out.bytes_.insert(out.bytes_.end(), body.bytes_.begin(), body.bytes_.end());
    return out.bytes_;
  }

private:
  std::vector<uint8_t> bytes_;
};

} // namespace torvane::qbin::testing
