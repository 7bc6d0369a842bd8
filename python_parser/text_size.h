// Byte offsets and half-open byte ranges into a UTF-8 source text. Texts are below 4 GiB
// (callers refuse larger ones), so an offset is 32 bits.

#pragma once

#include <cstdint>
#include <fmt/format.h>

namespace torvane::py {

using TextSize = uint32_t;

// Half-open range [start, end) with start <= end.
struct TextRange {
  TextSize start = 0;
  TextSize end = 0;

  static constexpr TextRange empty_at(TextSize offset) { return TextRange{offset, offset}; }

  constexpr TextSize length() const { return end - start; }
  constexpr bool is_empty() const { return start == end; }
  // True when `offset` lies in [start, end).
  constexpr bool contains(TextSize offset) const { return start <= offset && offset < end; }
  // True when `offset` lies in [start, end] (both ends inclusive).
  constexpr bool contains_inclusive(TextSize offset) const {
    return start <= offset && offset <= end;
  }
  constexpr bool contains_range(TextRange other) const {
    return start <= other.start && other.end <= end;
  }
  // The smallest range covering both.
  constexpr TextRange cover(TextRange other) const {
    return TextRange{start < other.start ? start : other.start, end > other.end ? end : other.end};
  }

  friend constexpr bool operator==(TextRange, TextRange) = default;
};

// Index of a node in the side tables of a later stage; the parser leaves it at kNone.
struct NodeIndex {
  static constexpr uint32_t kNone = UINT32_MAX;
  uint32_t value = kNone;
  constexpr bool is_none() const { return value == kNone; }
  friend constexpr bool operator==(NodeIndex, NodeIndex) = default;
};

} // namespace torvane::py

template <> struct fmt::formatter<torvane::py::TextRange> : fmt::formatter<std::string_view> {
  template <typename Ctx> auto format(torvane::py::TextRange r, Ctx &ctx) const {
    return fmt::format_to(ctx.out(), "{}..{}", r.start, r.end);
  }
};
