// File: types/deps/name.h
//
// STAND-IN for the Python parser's identifier and range types (python_parser has not landed).
// Only what the type model needs: `TextSize`, `TextRange`, `Name` (identifier text compared,
// ordered and hashed by its text) and `Identifier` (a name with the range of its spelling).
// When python_parser lands, its own `Name`, `TextRange` and `Identifier` replace this header;
// the type model uses only the members below.

#pragma once

#include "types/internal/hash.h"

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace torvane {

using TextSize = uint32_t;

struct TextRange {
  TextSize start = 0;
  TextSize end = 0;

  friend bool operator==(const TextRange &, const TextRange &) = default;
};

inline int compare(const TextRange &a, const TextRange &b) {
  if (a.start != b.start) return a.start < b.start ? -1 : 1;
  if (a.end != b.end) return a.end < b.end ? -1 : 1;
  return 0;
}
inline void hash_into(Hasher &h, const TextRange &r) {
  h.add(r.start);
  h.add(r.end);
}

class Name {
public:
  Name() = default;
  explicit Name(std::string_view text) : text_(text) {}
  explicit Name(std::string text) : text_(std::move(text)) {}
  explicit Name(const char *text) : text_(text) {}

  std::string_view as_str() const { return text_; }
  bool empty() const { return text_.empty(); }

  friend bool operator==(const Name &a, const Name &b) { return a.text_ == b.text_; }
  friend bool operator==(const Name &a, std::string_view b) { return a.text_ == b; }
  friend int compare(const Name &a, const Name &b) {
    int c = a.text_.compare(b.text_);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  }
  friend void hash_into(Hasher &h, const Name &n) { h.add_str(n.text_); }

private:
  std::string text_;
};

struct Identifier {
  Name id;
  TextRange range;

  friend bool operator==(const Identifier &, const Identifier &) = default;
};

} // namespace torvane

template <> struct fmt::formatter<torvane::Name> : fmt::formatter<std::string_view> {
  auto format(const torvane::Name &n, format_context &ctx) const {
    return fmt::formatter<std::string_view>::format(n.as_str(), ctx);
  }
};
