// The standard typed readers that records are built from: boolean, owned text, lent text, path,
// optional, list, the skip reader, and the buffered reader (`ContentReader`) that keeps one
// value as a `Content` tree so that a reader can look at it more than once (untagged
// alternatives, fields collected from a whole object). A buffered value is read again through a
// `ContentSource`, which calls the same handlers the decoder would have called.
//
// Every reader keeps its result in `out` (empty until a handler ran); `take()` moves it out.

#pragma once

#include "watch_client/qbin/deserializer.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace torvane::qbin {

struct BoolReader final : Visitor {
  using Output = bool;
  std::optional<bool> out;
  std::string expecting() const override { return "a boolean"; }
  Done visit_bool(bool v) override {
    out = v;
    return Unit{};
  }
  bool take() { return *out; }
};

// Text, or bytes that are valid UTF-8, as an owned copy.
struct StringReader final : Visitor {
  using Output = std::string;
  std::optional<std::string> out;
  std::string expecting() const override { return "a string"; }
  Done visit_str(std::string_view v) override;
  Done visit_bytes(std::string_view v) override;
  std::string take() { return std::move(*out); }
};

// The same, lent from the input.
struct StrReader final : Visitor {
  using Output = std::string_view;
  std::optional<std::string_view> out;
  std::string expecting() const override { return "a string"; }
  Done visit_str(std::string_view v) override;
  Done visit_bytes(std::string_view v) override;
  std::string_view take() { return *out; }
};

struct PathReader final : Visitor {
  using Output = std::filesystem::path;
  std::optional<std::filesystem::path> out;
  std::string expecting() const override { return "path string"; }
  Done visit_str(std::string_view v) override;
  Done visit_bytes(std::string_view v) override;
  std::filesystem::path take() { return std::move(*out); }
};

// Absent for null (and a skipped template field), else what `Inner` reads.
template <typename Inner> struct OptionReader final : Visitor {
  using Output = std::optional<typename Inner::Output>;
  std::optional<Output> out;
  std::string expecting() const override { return "option"; }
  bool is_option() const override { return true; }
  Done visit_none() override {
    out.emplace();
    return Unit{};
  }
  Done visit_unit() override { return visit_none(); }
  Done visit_some(Source &source) override {
    Inner inner;
    QBIN_RETURN_IF_ERROR(source.read_any(inner));
    out.emplace(inner.take());
    return Unit{};
  }
  Output take() { return std::move(*out); }
};

// A sequence whose elements `Element` reads. Rows of a template reach `Element` as maps.
template <typename Element> struct ListReader final : Visitor {
  using Output = std::vector<typename Element::Output>;
  std::optional<Output> out;
  std::string expecting() const override { return "a sequence"; }
  Done visit_seq(SeqAccess &seq) override {
    Output items;
    for (;;) {
      Element element;
      QBIN_TRY(bool more, seq.next_element(element));
      if (!more) break;
      items.push_back(element.take());
    }
    out = std::move(items);
    return Unit{};
  }
  Output take() { return std::move(*out); }
};

// Accepts any value and keeps nothing; containers are still walked, so keys and texts are
// still checked.
struct SkipReader final : Visitor {
  using Output = Unit;
  std::string expecting() const override { return "any value"; }
  Done visit_bool(bool) override { return Unit{}; }
  Done visit_i64(int64_t) override { return Unit{}; }
  Done visit_f64(double) override { return Unit{}; }
  Done visit_str(std::string_view) override { return Unit{}; }
  Done visit_bytes(std::string_view) override { return Unit{}; }
  Done visit_unit() override { return Unit{}; }
  Done visit_none() override { return Unit{}; }
  Done visit_some(Source &source) override { return source.read_any(*this); }
  Done visit_seq(SeqAccess &seq) override;
  Done visit_map(MapAccess &map) override;
  Unit take() { return Unit{}; }
};

struct ContentEntry;

// One buffered value. Texts and bytes are lent from the input.
struct Content {
  enum class Kind : uint8_t { Bool, I8, I16, I32, I64, F64, Str, Bytes, None, Unit, Seq, Map };
  Kind kind = Kind::Unit;
  bool boolean = false;
  int64_t integer = 0;
  double real = 0;
  std::string_view text;
  std::vector<Content> seq;
  // Keys are `Str` items; wire order, duplicates kept.
  std::vector<ContentEntry> map;

  static Content of(Kind kind);
};

struct ContentEntry {
  Content key;
  Content value;
};

inline Content Content::of(Kind kind) {
  Content c;
  c.kind = kind;
  return c;
}

struct ContentReader final : Visitor {
  using Output = Content;
  std::optional<Content> out;
  std::string expecting() const override { return "any value"; }
  Done visit_bool(bool v) override;
  Done visit_i8(int8_t v) override { return integer(Content::Kind::I8, v); }
  Done visit_i16(int16_t v) override { return integer(Content::Kind::I16, v); }
  Done visit_i32(int32_t v) override { return integer(Content::Kind::I32, v); }
  Done visit_i64(int64_t v) override { return integer(Content::Kind::I64, v); }
  Done visit_f64(double v) override;
  Done visit_str(std::string_view v) override;
  Done visit_bytes(std::string_view v) override;
  Done visit_unit() override;
  Done visit_none() override;
  Done visit_seq(SeqAccess &seq) override;
  Done visit_map(MapAccess &map) override;
  Content take() { return std::move(*out); }

private:
  Done integer(Content::Kind kind, int64_t v);
};

// Reads a buffered value again, through the handlers the decoder would have called.
class ContentSource final : public Source {
public:
  explicit ContentSource(const Content &content) : content_(content) {}
  Done read_any(Visitor &v) override;
  Done read_option(Visitor &v) override;

private:
  const Content &content_;
};

// Runs `R` over a buffered value (through the optional entry for optional readers).
template <typename R> Outcome<typename R::Output> read_content(const Content &content) {
  R reader;
  ContentSource source(content);
  QBIN_RETURN_IF_ERROR(source.read(reader));
  return reader.take();
}

// Runs `R` at the decoder's position.
template <typename R> Outcome<typename R::Output> read_with(Source &source) {
  R reader;
  QBIN_RETURN_IF_ERROR(source.read(reader));
  return reader.take();
}

} // namespace torvane::qbin
