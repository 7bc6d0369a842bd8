/*
 * Decodes one QBIN message by walking the input with a single cursor, `pos_`, and handing each
 * value to a `Visitor` handler. `decode_pdu` checks the header and starts the walk; `read_any`
 * picks the handler by the tag. For arrays, objects and templates the handler gets an access
 * object that reads on from the same cursor, so elements left untaken would be misread as what
 * follows. Texts and bytes are lent as views into the input, which has to outlive them.
 */
#include "watch_client/qbin/deserializer.h"

#include "watch_client/qbin/readers.h"

#include <fmt/format.h>

#include <cstring>

namespace torvane::qbin {

namespace {

constexpr const char *kEofBytes = "eof while parsing bytes/string";
constexpr const char *kEofPeek = "eof while peeking next byte";

// "reader error while deserializing" over `context` over another reader error over the eof.
Error truncated_field(const char *context) {
  return Error::reader(
      torvane::Error(kEofBytes).context("reader error while deserializing").context(context));
}

Error negative(const char *what, int64_t n) {
  return Error::custom(fmt::format("invalid negative {} {}", what, n));
}

} // namespace

// --- Default handlers --------------------------------------------------------------------------

Done Visitor::visit_bool(bool v) { return refuse(Unexpected::boolean(v)); }
// A reader overrides the handlers for the kinds it accepts; the others end in these defaults as a
// type error.
Done Visitor::visit_i64(int64_t v) { return refuse(Unexpected::integer(v)); }
Done Visitor::visit_f64(double v) { return refuse(Unexpected::floating(v)); }
Done Visitor::visit_str(std::string_view v) { return refuse(Unexpected::string(v)); }
Done Visitor::visit_bytes(std::string_view) { return refuse(Unexpected::bytes()); }
Done Visitor::visit_unit() { return refuse(Unexpected::unit()); }
Done Visitor::visit_none() { return refuse(Unexpected::option()); }
Done Visitor::visit_some(Source &) { return refuse(Unexpected::option()); }
Done Visitor::visit_seq(SeqAccess &) { return refuse(Unexpected::seq()); }
Done Visitor::visit_map(MapAccess &) { return refuse(Unexpected::map()); }

// --- Accesses ----------------------------------------------------------------------------------

class ArraySeq final : public SeqAccess {
public:
  ArraySeq(Deserializer &de, uint64_t count) : de_(de), left_(count) {}
  Outcome<bool> next_element(Visitor &element) override {
    if (left_ == 0) return false;
    --left_;
    QBIN_RETURN_IF_ERROR(de_.read(element));
    return true;
  }
  // A count of 1,000,000 with 10 bytes left gives 10, so a reader that reserves by the hint stays
  // within the size of the input.
  std::optional<size_t> size_hint() const override {
    // Never more than the bytes left: each element takes at least one.
    return static_cast<size_t>(std::min<uint64_t>(left_, de_.remaining()));
  }

private:
  Deserializer &de_;
  uint64_t left_;
};

// Keys and values alternate on the one cursor: each key returned needs one `next_value` before the
// next `next_key`, or the value's bytes would be taken for a key.
class ObjectMap final : public MapAccess {
public:
  ObjectMap(Deserializer &de, uint64_t count) : de_(de), left_(count) {}
  Outcome<std::optional<std::string_view>> next_key() override {
    if (left_ == 0) return std::optional<std::string_view>();
    --left_;
    QBIN_TRY(uint8_t tag, de_.peek());
    if (tag != static_cast<uint8_t>(Tag::ByteString) &&
        tag != static_cast<uint8_t>(Tag::Utf8String)) {
      return Error::invalid_start_byte("map key", tag);
    }
    // The payload reader starts at the length, so the tag is stepped over here. Both string kinds
    // get its UTF-8 check when they are keys.
    ++de_.pos_;
    QBIN_TRY(std::string_view key, de_.read_utf8_payload());
    return std::optional<std::string_view>(key);
  }
  Done next_value(Visitor &value) override { return de_.read(value); }

private:
  Deserializer &de_;
  uint64_t left_;
};

using Keys = std::shared_ptr<const std::vector<std::string_view>>;

// The keys come from the template's shared list and just the values from the input, so `next_key`
// moves no cursor and values are matched to keys by position.
class TemplateRow final : public MapAccess {
public:
  TemplateRow(Deserializer &de, Keys keys) : de_(de), keys_(std::move(keys)) {}
  Outcome<std::optional<std::string_view>> next_key() override {
    if (next_ == keys_->size()) return std::optional<std::string_view>();
    return std::optional<std::string_view>((*keys_)[next_++]);
  }
  Done next_value(Visitor &value) override {
    QBIN_TRY(uint8_t tag, de_.peek());
    // A skip tag stands for a member this row lacks. It has a meaning just here; `read_any`
    // refuses it.
    if (tag == static_cast<uint8_t>(Tag::Skip)) {
      ++de_.pos_;
      return value.visit_none();
    }
    return de_.read(value);
  }

private:
  Deserializer &de_;
  Keys keys_;
  size_t next_ = 0;
};

class TemplateSeq final : public SeqAccess {
public:
  TemplateSeq(Deserializer &de, Keys keys, uint64_t rows)
      : de_(de), keys_(std::move(keys)), left_(rows) {}
  // Every row goes to the map handler, whatever the element reader is.
  Outcome<bool> next_element(Visitor &element) override {
    if (left_ == 0) return false;
    --left_;
    TemplateRow row(de_, keys_);
    // A row has no tag or count of its own for `read` to look at, so the handler is called
    // directly.
    QBIN_RETURN_IF_ERROR(element.visit_map(row));
    return true;
  }
  std::optional<size_t> size_hint() const override {
    return static_cast<size_t>(std::min<uint64_t>(left_, de_.remaining()));
  }

private:
  Deserializer &de_;
  Keys keys_;
  uint64_t left_;
};

// The key list of a template: a sequence of lent texts.
class KeyListReader final : public Visitor {
public:
  std::vector<std::string_view> keys;
  std::string expecting() const override { return "a sequence"; }
  Done visit_seq(SeqAccess &seq) override {
    for (;;) {
      StrReader key;
      QBIN_TRY(bool more, seq.next_element(key));
      if (!more) return Unit{};
      keys.push_back(key.take());
    }
  }
};

// --- Deserializer ------------------------------------------------------------------------------

Outcome<uint8_t> Deserializer::peek() {
  // Does not move the cursor: a caller steps over the tag once it has accepted it.
  if (pos_ >= input_.size()) return Error::reader(kEofPeek);
  return input_[pos_];
}

Outcome<std::string_view> Deserializer::next_bytes(uint64_t n) {
  // Compared in 64 bits before the cast and the addition, so a huge length can neither be cut
  // short nor wrap `pos_`.
  if (n > remaining()) return Error::reader(kEofBytes);
  std::string_view out(reinterpret_cast<const char *>(input_.data()) + pos_,
                       static_cast<size_t>(n));
  pos_ += static_cast<size_t>(n);
  return out;
}

// Callers pass a width of 1, 2, 4 or 8, the last being the default branch. Narrow values are
// sign-extended, so the byte 0xff gives -1. `memcpy` is used because the bytes may be unaligned,
// and it takes them in the machine's own order.
Outcome<int64_t> Deserializer::read_fixed_int(size_t width, const char *context) {
  if (width > remaining()) return truncated_field(context);
  const uint8_t *p = input_.data() + pos_;
  pos_ += width;
  switch (width) {
  case 1:
    return static_cast<int64_t>(static_cast<int8_t>(p[0]));
  case 2: {
    int16_t v;
    std::memcpy(&v, p, 2);
    return static_cast<int64_t>(v);
  }
  case 4: {
    int32_t v;
    std::memcpy(&v, p, 4);
    return static_cast<int64_t>(v);
  }
  default: {
    int64_t v;
    std::memcpy(&v, p, 8);
    return v;
  }
  }
}

Outcome<int64_t> Deserializer::check_next_int() {
  QBIN_TRY(uint8_t tag, peek());
  switch (static_cast<Tag>(tag)) {
  case Tag::Int8:
    ++pos_;
    return read_fixed_int(1, "error while reading i8");
  case Tag::Int16:
    ++pos_;
    return read_fixed_int(2, "error while reading i16");
  case Tag::Int32:
    ++pos_;
    return read_fixed_int(4, "error while reading i32");
  case Tag::Int64:
    ++pos_;
    return read_fixed_int(8, "error while reading i64");
  default:
    return Error::invalid_start_byte("integer", tag);
  }
}

Outcome<uint64_t> Deserializer::read_count(const char *what) {
  QBIN_TRY(int64_t n, check_next_int());
  // Refused before the cast, which would turn -1 into 18446744073709551615.
  if (n < 0) return negative(what, n);
  return static_cast<uint64_t>(n);
}

Outcome<std::string_view> Deserializer::read_utf8_payload() {
  QBIN_TRY(uint64_t len, read_count("length"));
  QBIN_TRY(std::string_view text, next_bytes(len));
  if (auto problem = utf8_error(text)) return Error::reader(std::move(*problem));
  return text;
}

// Each success must be matched by one `leave`, or later values would find less depth than they are
// due. A failure takes nothing.
Done Deserializer::enter(const char *kind) {
  if (depth_left_ == 0) return Error::recursion_limit_exceeded(kind);
  --depth_left_;
  return Unit{};
}

Done Deserializer::read_any(Visitor &v) {
  QBIN_TRY(uint8_t tag, peek());
  switch (static_cast<Tag>(tag)) {
  case Tag::Array:
  case Tag::Object: {
    const bool array = tag == static_cast<uint8_t>(Tag::Array);
    QBIN_RETURN_IF_ERROR(enter(array ? "array" : "object"));
    ++pos_;
    // Kept as a result instead of using `QBIN_TRY`, whose return would pass by the `leave` below.
    auto count = read_count("count");
    Done out = Unit{};
    if (!count.ok()) {
      out = std::move(count).error();
    } else if (array) {
      ArraySeq seq(*this, count.value());
      out = v.visit_seq(seq);
    } else {
      ObjectMap map(*this, count.value());
      out = v.visit_map(map);
    }
    leave();
    return out;
  }
  case Tag::ByteString: {
    ++pos_;
    // No UTF-8 check, unlike `Utf8String`: the handler gets the bytes as they are.
    QBIN_TRY(uint64_t len, read_count("length"));
    QBIN_TRY(std::string_view bytes, next_bytes(len));
    return v.visit_bytes(bytes);
  }
  case Tag::Int8: {
    ++pos_;
    QBIN_TRY(int64_t n, read_fixed_int(1, "error while reading i8"));
    return v.visit_i8(static_cast<int8_t>(n));
  }
  case Tag::Int16: {
    ++pos_;
    QBIN_TRY(int64_t n, read_fixed_int(2, "error while reading i16"));
    return v.visit_i16(static_cast<int16_t>(n));
  }
  case Tag::Int32: {
    ++pos_;
    QBIN_TRY(int64_t n, read_fixed_int(4, "error while reading i32"));
    return v.visit_i32(static_cast<int32_t>(n));
  }
  case Tag::Int64: {
    ++pos_;
    QBIN_TRY(int64_t n, read_fixed_int(8, "error while reading i64"));
    return v.visit_i64(n);
  }
  case Tag::Real: {
    ++pos_;
    // The eight bytes are fetched as an integer and copied bit for bit into the double; a cast
    // would convert the number instead.
    QBIN_TRY(int64_t bits, read_fixed_int(8, "error while reading f64"));
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return v.visit_f64(d);
  }
  case Tag::True:
  case Tag::False:
    ++pos_;
    return v.visit_bool(tag == static_cast<uint8_t>(Tag::True));
  case Tag::Null:
    ++pos_;
    return v.visit_unit();
  case Tag::Template: {
    QBIN_RETURN_IF_ERROR(enter("template"));
    ++pos_;
    // The lambda catches the early returns of the macros, so that `leave` runs after each of them.
    Done out = [&]() -> Done {
      KeyListReader key_list;
      // The key list is a complete value with its own tag, so an array of keys takes a further
      // level of depth.
      QBIN_RETURN_IF_ERROR(read_any(key_list));
      QBIN_TRY(uint64_t rows, read_count("row count"));
      // Rows without keys take no bytes: bound them by the size of the input.
      if (key_list.keys.empty() && rows > input_.size()) {
        return Error::custom(
            fmt::format("template without keys has {} rows, more than the {} bytes of the input",
                        rows, input_.size()));
      }
      auto keys = std::make_shared<const std::vector<std::string_view>>(std::move(key_list.keys));
      TemplateSeq seq(*this, std::move(keys), rows);
      return v.visit_seq(seq);
    }();
    leave();
    return out;
  }
  case Tag::Utf8String: {
    ++pos_;
    QBIN_TRY(std::string_view text, read_utf8_payload());
    return v.visit_str(text);
  }
  case Tag::Skip:
    break;
  }
  return Error::invalid_start_byte("next item", tag);
}

Done Deserializer::read_option(Visitor &v) {
  QBIN_TRY(uint8_t tag, peek());
  // A null is consumed here. Any other tag stays unread, because `visit_some` gets the decoder and
  // reads the value from its start.
  if (tag == static_cast<uint8_t>(Tag::Null)) {
    ++pos_;
    return v.visit_none();
  }
  return v.visit_some(*this);
}

Done Deserializer::skip() {
  // The value is walked through, since containers give a count of elements and no length in bytes
  // to jump by.
  SkipReader skip;
  return read_any(skip);
}

Done decode_pdu(std::span<const uint8_t> pdu, Visitor &root) {
  if (pdu.size() < 2) return Error::reader(kEofBytes);
  if (pdu[0] != 0x00 || pdu[1] != 0x02) return Error::invalid_magic({pdu[0], pdu[1]});
  if (pdu.size() < 6) {
    return Error::reader(torvane::Error(kEofBytes).context("error while parsing u32"));
  }
  Deserializer de(pdu);
  // The capabilities word is kept by nobody: no decoding rule depends on it.
  de.pos_ = 6;
  QBIN_TRY(int64_t declared, de.check_next_int());
  if (declared < 0) return negative("length", declared);
  // The declared length counts from behind the length itself: with a one-byte length `start` is 8,
  // and 5 declared bytes put `end` at 13.
  const uint64_t start = de.pos_;
  QBIN_RETURN_IF_ERROR(de.read(root));
  const uint64_t end = start + static_cast<uint64_t>(declared);
  // Both ways of missing are errors: a body that stops at 12 and one that runs on to 14.
  if (de.pos_ != end) return Error::eof(end, de.pos_);
  return Unit{};
}

} // namespace torvane::qbin
