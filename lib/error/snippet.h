// Source excerpts with annotated ranges, drawn for the full-text diagnostic format and for the
// signature-mismatch details. A `SnippetGroup` holds one or more excerpts (`Snippet`), each a
// piece of source text with its first line number, an optional origin (the path shown after
// "-->") and annotations over byte ranges of the piece. `SnippetRenderer` draws a group:
//
//    --> src/a.py:3:5
//     |
//   3 | x = foo(bar)
//     |     ^^^^^^^^ label
//     |         --- context label
//
// - The gutter is as wide as the largest line number shown; every line of the drawing has it.
// - Each annotation gets its own marker line under every source line it covers, markers in
//   order of (line, start column, annotation order); its label follows the markers of its last
//   line. Main annotations are drawn with "^", context annotations with "-". An empty range is
//   drawn as one marker at its position.
// - Columns are display columns: tabs count as four columns (and are drawn as four blanks),
//   wide characters as two.
// - The drawing has no trailing line break.
//
// In the coloured mode the gutter is blue and bold, main markers take the colour of the
// group's level, context markers blue; the visible characters are those of the plain mode.

#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace torvane {

enum class SnippetLevel : uint8_t { Error, Warning, Info, Note };

enum class AnnotationKind : uint8_t { Main, Context };

struct SnippetAnnotation {
  // Byte offsets into the snippet's source; start <= end <= source size.
  uint32_t start = 0;
  uint32_t end = 0;
  std::string label;
  AnnotationKind kind = AnnotationKind::Main;
};

struct Snippet {
  std::string_view source;
  // The number shown for the first line of `source`.
  uint32_t line_start = 1;
  // Empty: no origin line.
  std::string origin;
  std::vector<SnippetAnnotation> annotations;
  // The text `source` views when the excerpt made its own (lines cut down), else null.
  std::shared_ptr<const std::string> owned;
  // The column shown after the origin when `source` is not the lines as written (a line cut
  // down); 0: counted in `source`.
  uint32_t origin_column = 0;
};

struct SnippetGroup {
  SnippetLevel level = SnippetLevel::Error;
  std::vector<Snippet> snippets;
};

class SnippetRenderer {
public:
  static SnippetRenderer plain() { return SnippetRenderer(false); }
  static SnippetRenderer styled() { return SnippetRenderer(true); }
  // The terminal width the caller wants; lines are not cut, the value is kept for callers
  // that ask.
  SnippetRenderer &term_width(uint32_t width) {
    width_ = width;
    return *this;
  }
  uint32_t width() const { return width_; }
  bool is_styled() const { return styled_; }

  std::string render(const SnippetGroup &group) const;

private:
  explicit SnippetRenderer(bool styled) : styled_(styled) {}
  bool styled_;
  uint32_t width_ = 140;
};

// The display width of a text: tabs four columns, wide characters two, combining marks and
// other zero-width characters none, every other character one.
uint32_t display_width(std::string_view text);

} // namespace torvane
