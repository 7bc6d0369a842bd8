// The few pieces of the Protocol Buffers wire format the SCIP index needs: varints, tags,
// length-delimited fields and packed repeated 32-bit integers. A message is built into its
// own buffer, so its size is known before it is written into its parent. Fields with their
// default value (0, false, empty text) are left out, as the protobuf encoders do; the field
// order is the caller's.

#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace torvane::report::scip {

// The largest message the format can hold (its size must fit a signed 32-bit number).
inline constexpr size_t kMaxMessageBytes = (size_t{1} << 31) - 1;

class ProtoWriter {
public:
  void varint(uint64_t value);
  void tag(uint32_t field, uint32_t wire_type) { varint((uint64_t{field} << 3) | wire_type); }
  // Varint field; nothing for 0.
  void uint_field(uint32_t field, uint64_t value);
  void bool_field(uint32_t field, bool value) { uint_field(field, value ? 1 : 0); }
  // Length-delimited text field; nothing for the empty text.
  void text_field(uint32_t field, std::string_view text);
  // One element of a repeated text field, written even when empty.
  void repeated_text_field(uint32_t field, std::string_view text);
  // A nested message, always written (an empty one too).
  void message_field(uint32_t field, const ProtoWriter &message);
  // Packed repeated int32 (negative numbers take ten bytes, as int32 does); nothing when empty.
  void packed_int32_field(uint32_t field, std::span<const int32_t> values);

  const std::string &bytes() const { return bytes_; }
  std::string take() { return std::move(bytes_); }
  size_t size() const { return bytes_.size(); }

private:
  std::string bytes_;
};

} // namespace torvane::report::scip
