// Byte ranges for tests, found from the text instead of counted by hand, so a fixture can be
// edited without recounting offsets.
//
// - `MarkedText`: the text is written with spans between ⟦ and ⟧, which are removed. Spans are
//   numbered in the order of their ⟦; they may nest, and an empty one marks a position.
//       MarkedText<py::TextRange> src("def f() -> ⟦int⟧:\n    return ⟦x⟧\n");
//       src.text()   // "def f() -> int:\n    return x\n"
//       src[1]       // the range of "x"
// - `find_range(text, needle, nth)`: the range of the `nth` occurrence (from 0) of `needle`.
//
// `Range` is any type built as `Range{start, end}` from two byte offsets (py::TextRange,
// ByteRange). A badly marked text or a missing needle is a broken test: it ends in the crash
// path, naming the text.

#pragma once

#include "util/check.h"
#include "util/line_index.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace torvane::testing {

inline constexpr std::string_view kSpanOpen = "\u27E6";  // ⟦
inline constexpr std::string_view kSpanClose = "\u27E7"; // ⟧

template <class Range> class MarkedText {
public:
  explicit MarkedText(std::string_view marked) {
    text_.reserve(marked.size());
    std::vector<size_t> open;
    size_t at = 0;
    while (at < marked.size()) {
      std::string_view rest = marked.substr(at);
      if (rest.starts_with(kSpanOpen)) {
        open.push_back(spans_.size());
        spans_.push_back(Span{offset(), offset()});
        at += kSpanOpen.size();
      } else if (rest.starts_with(kSpanClose)) {
        TORVANE_CHECK(!open.empty(), "a span closes at byte {} that was never opened in {:?}", at,
                      marked);
        spans_[open.back()].end = offset();
        open.pop_back();
        at += kSpanClose.size();
      } else {
        text_.push_back(marked[at]);
        ++at;
      }
    }
    TORVANE_CHECK(open.empty(), "{} span(s) never closed in {:?}", open.size(), marked);
  }

  // The text without the marks.
  const std::string &text() const { return text_; }
  // The number of spans.
  size_t size() const { return spans_.size(); }
  // The range of span `i`.
  Range operator[](size_t i) const {
    TORVANE_CHECK(i < spans_.size(), "no span {} in {:?}: it has {}", i, text_, spans_.size());
    return Range{spans_[i].start, spans_[i].end};
  }
  // Where span `i` starts (for an empty span: the position it marks).
  TextSize offset_of(size_t i) const {
    TORVANE_CHECK(i < spans_.size(), "no span {} in {:?}: it has {}", i, text_, spans_.size());
    return spans_[i].start;
  }

private:
  struct Span {
    TextSize start;
    TextSize end;
  };
  TextSize offset() const { return static_cast<TextSize>(text_.size()); }

  std::string text_;
  std::vector<Span> spans_;
};

template <class Range>
Range find_range(std::string_view text, std::string_view needle, size_t nth = 0) {
  size_t at = text.find(needle);
  for (size_t i = 0; i < nth && at != std::string_view::npos; ++i) at = text.find(needle, at + 1);
  TORVANE_CHECK(at != std::string_view::npos, "no occurrence {} of {:?} in {:?}", nth, needle,
                text);
  return Range{static_cast<TextSize>(at), static_cast<TextSize>(at + needle.size())};
}

} // namespace torvane::testing
