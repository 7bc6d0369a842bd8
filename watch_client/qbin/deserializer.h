// The qbin decoder. A PDU is the magic bytes 00 02, a little-endian capabilities word, a declared
// length (a tagged integer) and exactly one encoded value of that many bytes. The value is walked
// once, front to back: every value found goes to one handler of the typed reader (`Visitor`)
// expected at that place, chosen by the value's tag; containers hand the reader an access
// (`SeqAccess` for arrays and template rows, `MapAccess` for objects and one template row) that
// reads the elements on demand. Texts and byte strings are lent from the PDU, never copied here.
//
// Limits, so that no input can crash the decoder or make it allocate more than the input
// justifies: at most 128 nested containers (arrays, objects, templates and their key lists);
// negative lengths and counts are refused; a template without keys (whose rows take no bytes)
// may have at most as many rows as the input has bytes; every read checks the bytes left first.

#pragma once

#include "watch_client/qbin/error.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace torvane::qbin {

enum class Tag : uint8_t {
  Array = 0x00,
  Object = 0x01,
  ByteString = 0x02,
  Int8 = 0x03,
  Int16 = 0x04,
  Int32 = 0x05,
  Int64 = 0x06,
  Real = 0x07,
  True = 0x08,
  False = 0x09,
  Null = 0x0a,
  Template = 0x0b,
  Skip = 0x0c,
  Utf8String = 0x0d,
};

class SeqAccess;
class MapAccess;
class Source;

// A typed reader: one handler per kind of value; each handler stores what the reader builds in
// the reader itself. A handler the reader does not override refuses the kind with
// "invalid type: {found}, expected {expecting()}".
class Visitor {
public:
  virtual ~Visitor() = default;
  // The reader's expectation phrase ("a string", "struct QueryResult").
  virtual std::string expecting() const = 0;
  // Optional readers are entered through the optional entry: null is "none" there.
  virtual bool is_option() const { return false; }

  virtual Done visit_bool(bool v);
  // The narrower widths pass their value on to visit_i64 unless a reader handles them.
  virtual Done visit_i8(int8_t v) { return visit_i64(v); }
  virtual Done visit_i16(int16_t v) { return visit_i64(v); }
  virtual Done visit_i32(int32_t v) { return visit_i64(v); }
  virtual Done visit_i64(int64_t v);
  virtual Done visit_f64(double v);
  // Text lent from the input; also every object and template key.
  virtual Done visit_str(std::string_view v);
  virtual Done visit_bytes(std::string_view v);
  virtual Done visit_unit();
  virtual Done visit_none();
  // The optional entry found a value: read it from `source`.
  virtual Done visit_some(Source &source);
  virtual Done visit_seq(SeqAccess &seq);
  virtual Done visit_map(MapAccess &map);

protected:
  Error refuse(const Unexpected &found) const { return invalid_type(found, expecting()); }
};

// Where one value can be read from: the decoder at its position, a buffered value, or a template
// row offered whole.
class Source {
public:
  virtual ~Source() = default;
  // The value goes to the handler of its kind.
  virtual Done read_any(Visitor &v) = 0;
  // The optional entry: null (or a skipped field) goes to visit_none, anything else to
  // visit_some.
  virtual Done read_option(Visitor &v) = 0;
  // `read_option` for optional readers, `read_any` for the others.
  Done read(Visitor &v) { return v.is_option() ? read_option(v) : read_any(v); }
};

class SeqAccess {
public:
  virtual ~SeqAccess() = default;
  // Reads the next element into `element`; false when no element is left.
  virtual Outcome<bool> next_element(Visitor &element) = 0;
  // The number of elements not yet read, when known.
  virtual std::optional<size_t> size_hint() const { return std::nullopt; }
};

class MapAccess {
public:
  virtual ~MapAccess() = default;
  // The next key (lent text); nothing when the entries are used up.
  virtual Outcome<std::optional<std::string_view>> next_key() = 0;
  // The value of the key just read.
  virtual Done next_value(Visitor &value) = 0;
};

// The decoder over one PDU buffer (borrowed; it must outlive the decoder and everything lent
// from it).
class Deserializer final : public Source {
public:
  explicit Deserializer(std::span<const uint8_t> input) : input_(input) {}

  Done read_any(Visitor &v) override;
  Done read_option(Visitor &v) override;
  // Reads one value and discards it (keys and texts still checked).
  Done skip();

  // One tagged integer (tags 03 to 06), sign-extended.
  Outcome<int64_t> check_next_int();
  // Lends the next n bytes; "eof while parsing bytes/string" when fewer remain (the position is
  // then unchanged).
  Outcome<std::string_view> next_bytes(uint64_t n);
  Outcome<uint8_t> peek();
  size_t position() const { return pos_; }
  size_t remaining() const { return input_.size() - pos_; }

private:
  friend class ArraySeq;
  friend class ObjectMap;
  friend class TemplateSeq;
  friend class TemplateRow;
  friend Done decode_pdu(std::span<const uint8_t>, Visitor &);

  Outcome<int64_t> read_fixed_int(size_t width, const char *context);
  Outcome<std::string_view> read_utf8_payload();
  Outcome<uint64_t> read_count(const char *what);
  // Enters one nesting level of `kind`; the guard leaves it.
  Done enter(const char *kind);
  void leave() { ++depth_left_; }

  std::span<const uint8_t> input_;
  size_t pos_ = 0;
  int depth_left_ = 128;
};

// Decodes one PDU with `root` as the reader of its value (see the file comment).
Done decode_pdu(std::span<const uint8_t> pdu, Visitor &root);

} // namespace torvane::qbin
