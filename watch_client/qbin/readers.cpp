/*
 * Turns decoded values into owned text, lent text, paths or a buffered tree, and plays such a tree
 * back. A source calls one handler of a visitor; for a sequence or map, that handler pulls the
 * children through the access object and gives each a fresh reader, so nesting becomes recursion.
 * `ContentReader` builds the tree and `ContentSource` walks it through the same visitor interface,
 * which lets one reader work on live or buffered input. Texts in the tree are views, so the input
 * has to outlive it.
 */
#include "watch_client/qbin/readers.h"

#include "util/check.h"

namespace torvane::qbin {

namespace {

// Bytes that are valid UTF-8 read as text; others are refused as a byte array.
Outcome<std::string_view> text_of_bytes(std::string_view bytes, std::string_view expecting) {
  // The caller passes its own `expecting()` text, so one check serves three readers: a refused
  // path says "path string", the other two "a string".
  if (utf8_error(bytes)) return invalid_value(Unexpected::bytes(), expecting);
  return bytes;
}

} // namespace

Done StringReader::visit_str(std::string_view v) {
  out.emplace(v);
  return Unit{};
}
Done StringReader::visit_bytes(std::string_view v) {
  QBIN_TRY(std::string_view text, text_of_bytes(v, expecting()));
  out.emplace(text);
  return Unit{};
}

Done StrReader::visit_str(std::string_view v) {
  out = v;
  return Unit{};
}
Done StrReader::visit_bytes(std::string_view v) {
  QBIN_TRY(std::string_view text, text_of_bytes(v, expecting()));
  out = text;
  return Unit{};
}

Done PathReader::visit_str(std::string_view v) {
  out.emplace(std::string(v));
  return Unit{};
}
Done PathReader::visit_bytes(std::string_view v) {
  QBIN_TRY(std::string_view text, text_of_bytes(v, expecting()));
  out.emplace(std::string(text));
  return Unit{};
}

Done SkipReader::visit_seq(SeqAccess &seq) {
  for (;;) {
    SkipReader element;
    QBIN_TRY(bool more, seq.next_element(element));
    if (!more) return Unit{};
  }
}

Done SkipReader::visit_map(MapAccess &map) {
  for (;;) {
    QBIN_TRY(std::optional<std::string_view> key, map.next_key());
    if (!key) return Unit{};
    SkipReader value;
    // The value is read before the next key is asked for, because the map hands out a key and its
    // value as a pair.
    QBIN_RETURN_IF_ERROR(map.next_value(value));
  }
}

Done ContentReader::visit_bool(bool v) {
  out = Content::of(Content::Kind::Bool);
  out->boolean = v;
  return Unit{};
}
// Widens every integer to `int64_t` and lets `kind` remember the wire width. An 8-bit 5 is stored
// as kind `I8` with `integer` 5, and `read_any` later hands it back through `visit_i8`.
Done ContentReader::integer(Content::Kind kind, int64_t v) {
  out = Content::of(kind);
  out->integer = v;
  return Unit{};
}
Done ContentReader::visit_f64(double v) {
  out = Content::of(Content::Kind::F64);
  out->real = v;
  return Unit{};
}
Done ContentReader::visit_str(std::string_view v) {
  out = Content::of(Content::Kind::Str);
  out->text = v;
  return Unit{};
}
Done ContentReader::visit_bytes(std::string_view v) {
  out = Content::of(Content::Kind::Bytes);
  out->text = v;
  return Unit{};
}
Done ContentReader::visit_unit() {
  out = Content::of(Content::Kind::Unit);
  return Unit{};
}
Done ContentReader::visit_none() {
  out = Content::of(Content::Kind::None);
  return Unit{};
}
Done ContentReader::visit_seq(SeqAccess &seq) {
  // Built in a local and moved to `out` at the end, so a failing element leaves no half-filled
  // sequence behind.
  Content c = Content::of(Content::Kind::Seq);
  for (;;) {
    ContentReader element;
    QBIN_TRY(bool more, seq.next_element(element));
    if (!more) break;
    c.seq.push_back(element.take());
  }
  out = std::move(c);
  return Unit{};
}
Done ContentReader::visit_map(MapAccess &map) {
  Content c = Content::of(Content::Kind::Map);
  for (;;) {
    QBIN_TRY(std::optional<std::string_view> key, map.next_key());
    if (!key) break;
    ContentReader value;
    QBIN_RETURN_IF_ERROR(map.next_value(value));
    Content k = Content::of(Content::Kind::Str);
    k.text = *key;
    // Appended without looking for an equal key: whoever reads the tree later decides about
    // duplicates. `ValueReader`, for one, lets the last entry win, while another reader may refuse
    // the second.
    c.map.push_back(ContentEntry{std::move(k), value.take()});
  }
  out = std::move(c);
  return Unit{};
}

namespace {

class ContentSeq final : public SeqAccess {
public:
  explicit ContentSeq(const std::vector<Content> &items) : items_(items) {}
  Outcome<bool> next_element(Visitor &element) override {
    if (next_ == items_.size()) return false;
    ContentSource source(items_[next_++]);
    QBIN_RETURN_IF_ERROR(source.read(element));
    return true;
  }
  // Counts what is left, not the total: with three items and one already read, this is 2.
  std::optional<size_t> size_hint() const override { return items_.size() - next_; }

private:
  const std::vector<Content> &items_;
  size_t next_ = 0;
};

class ContentMap final : public MapAccess {
public:
  explicit ContentMap(const std::vector<ContentEntry> &pairs) : pairs_(pairs) {}
  Outcome<std::optional<std::string_view>> next_key() override {
    if (next_ == pairs_.size()) return std::optional<std::string_view>();
    return std::optional<std::string_view>(pairs_[next_++].key.text);
  }
  // Valid only after `next_key` returned a key. That call has already moved `next_` on, so the
  // current pair is at `next_ - 1`: after the first key `next_` is 1 and the value comes from pair
  // 0.
  Done next_value(Visitor &value) override {
    ContentSource source(pairs_[next_ - 1].value);
    return source.read(value);
  }

private:
  const std::vector<ContentEntry> &pairs_;
  size_t next_ = 0;
};

} // namespace

Done ContentSource::read_any(Visitor &v) {
  const Content &c = content_;
  switch (c.kind) {
  case Content::Kind::Bool:
    return v.visit_bool(c.boolean);
  case Content::Kind::I8:
    // The narrowing loses nothing, since `ContentReader` sets kind `I8` only from an `int8_t`; the
    // same holds for the two wider casts below.
    return v.visit_i8(static_cast<int8_t>(c.integer));
  case Content::Kind::I16:
    return v.visit_i16(static_cast<int16_t>(c.integer));
  case Content::Kind::I32:
    return v.visit_i32(static_cast<int32_t>(c.integer));
  case Content::Kind::I64:
    return v.visit_i64(c.integer);
  case Content::Kind::F64:
    return v.visit_f64(c.real);
  case Content::Kind::Str:
    return v.visit_str(c.text);
  case Content::Kind::Bytes:
    return v.visit_bytes(c.text);
  case Content::Kind::None:
    return v.visit_none();
  case Content::Kind::Unit:
    return v.visit_unit();
  case Content::Kind::Seq: {
    // The access object lives only for this call and refers to the tree's own vector, so a visitor
    // must not keep it.
    ContentSeq seq(c.seq);
    return v.visit_seq(seq);
  }
  case Content::Kind::Map: {
    ContentMap map(c.map);
    return v.visit_map(map);
  }
  }
  TORVANE_UNREACHABLE("every kind is handled above");
}

// Treats both none and unit as absent. For anything else the visitor gets this source itself,
// still at the same value, and reads its inner type from it.
Done ContentSource::read_option(Visitor &v) {
  if (content_.kind == Content::Kind::None || content_.kind == Content::Kind::Unit) {
    return v.visit_none();
  }
  return v.visit_some(*this);
}

} // namespace torvane::qbin
