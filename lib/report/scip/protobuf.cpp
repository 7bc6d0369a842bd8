/*
 * Appends protobuf fields to one byte string: a tag, then either a varint or a length followed by
 * that many bytes. A nested message must therefore be finished before its parent takes it in.
 */
#include "lib/report/scip/protobuf.h"

namespace torvane::report::scip {

void ProtoWriter::varint(uint64_t value) {
  // Low seven bits go first, with the high bit set while more follow: 300 becomes the bytes AC 02.
  while (value >= 0x80) {
    bytes_.push_back(static_cast<char>((value & 0x7F) | 0x80));
    value >>= 7;
  }
  bytes_.push_back(static_cast<char>(value));
}

void ProtoWriter::uint_field(uint32_t field, uint64_t value) {
  if (value == 0) return;
  tag(field, 0);
  varint(value);
}

void ProtoWriter::text_field(uint32_t field, std::string_view text) {
  if (text.empty()) return;
  tag(field, 2);
  varint(text.size());
  bytes_.append(text);
}

void ProtoWriter::repeated_text_field(uint32_t field, std::string_view text) {
  tag(field, 2);
  varint(text.size());
  bytes_.append(text);
}

void ProtoWriter::message_field(uint32_t field, const ProtoWriter &message) {
  tag(field, 2);
  varint(message.size());
  bytes_.append(message.bytes());
}

void ProtoWriter::packed_int32_field(uint32_t field, std::span<const int32_t> values) {
  if (values.empty()) return;
  ProtoWriter body;
  // Widening through int64_t extends the sign, which gives -1 its ten bytes.
  for (int32_t v : values) body.varint(static_cast<uint64_t>(static_cast<int64_t>(v)));
  message_field(field, body);
}

} // namespace torvane::report::scip
