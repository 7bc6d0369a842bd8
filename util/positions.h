// Source text positions. `LinedBuffer` is a module's text with its line index; it turns the
// byte offsets that syntax nodes and diagnostics carry into the forms the program shows:
//   - display positions (`DisplayPos`): 1-based line and column, the column in characters;
//     in a notebook also the cell number and the line within the cell;
//   - editor positions (`LspPosition`): 0-based line and character, the character in UTF-16
//     code units; in a notebook the line counts from the cell's first line;
// and turns editor positions back into offsets. Offsets past the text are clamped to its end
// and offsets inside a character move to its start: no operation fails.

#pragma once

#include "util/line_index.h"
#include "util/notebook.h"
#include "util/result.h"

#include <fmt/format.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace torvane {

// A 1-based line number, never 0.
class LineNumber {
public:
  constexpr explicit LineNumber(uint32_t n) : n_(n == 0 ? 1 : n) {}
  // From a 0-based index, saturating at the largest 32-bit value.
  static constexpr LineNumber from_zero_indexed(uint32_t i) {
    return LineNumber(i == UINT32_MAX ? UINT32_MAX : i + 1);
  }
  constexpr uint32_t get() const { return n_; }
  constexpr uint32_t to_zero_indexed() const { return n_ - 1; }
  friend constexpr auto operator<=>(LineNumber, LineNumber) = default;
  // "LineNumber(12)".
  std::string debug() const;
  template <typename H> void hash(H &h) const { h.write_u32(n_); }
  // As a key of the ordered containers.
  template <typename H> void hash_into(H &h) const { hash(h); }

private:
  uint32_t n_;
};

struct DisplayPos {
  enum class Kind : uint8_t { Source = 0, Notebook = 1 };
  Kind kind = Kind::Source;
  uint32_t cell = 1;       // Notebook only: 1-based number among all cells
  LineNumber cell_line{1}; // Notebook only: line within the cell
  LineNumber line{1};      // line in the whole text
  uint32_t column = 1;     // 1-based, in characters

  static DisplayPos source(LineNumber line, uint32_t column) {
    return DisplayPos{Kind::Source, 1, LineNumber(1), line, column};
  }
  static DisplayPos notebook(uint32_t cell, LineNumber cell_line, LineNumber line,
                             uint32_t column) {
    return DisplayPos{Kind::Notebook, cell, cell_line, line, column};
  }

  // The line shown to users: the cell's line in a notebook, else the line.
  LineNumber shown_line() const { return kind == Kind::Notebook ? cell_line : line; }

  // The variant index as 64 bits, then each field of the variant as 32 bits.
  template <typename H> void hash(H &h) const {
    h.write_u64(static_cast<uint64_t>(kind));
    if (kind == Kind::Notebook) {
      h.write_u32(cell);
      h.write_u32(cell_line.get());
    }
    h.write_u32(line.get());
    h.write_u32(column);
  }

  // "Source { line: LineNumber(3), column: 5 }" or the Notebook form.
  std::string debug() const;

  friend bool operator==(const DisplayPos &a, const DisplayPos &b) {
    if (a.kind != b.kind || a.line != b.line || a.column != b.column) return false;
    return a.kind == Kind::Source || (a.cell == b.cell && a.cell_line == b.cell_line);
  }
};

// Prints "3:5", "3:5-9" or "3:5-4:2" (the cell number is never printed).
struct DisplayRange {
  DisplayPos start;
  DisplayPos end;
  // "3:5" (one position), "3:5-9" (one line) or "3:5-4:2".
  std::string to_string() const;
  // The same text appended to `out`, for reports that write millions of ranges.
  void append_to(std::string &out) const;
  std::string debug() const;
  friend bool operator==(const DisplayRange &, const DisplayRange &) = default;
};

struct LspPosition {
  uint32_t line = 0;
  uint32_t character = 0; // UTF-16 code units
  friend bool operator==(LspPosition, LspPosition) = default;
};

class LinedBuffer {
public:
  LinedBuffer() : LinedBuffer(std::make_shared<const std::string>()) {}
  // The text must be below 4 GiB (use from_text to check).
  explicit LinedBuffer(std::shared_ptr<const std::string> text);
  // Checks the size (below 4 GiB) and, unless `allow_invalid_utf8`, that the text is UTF-8.
  static Result<LinedBuffer> from_text(std::string text);

  const std::string &contents() const { return *text_; }
  const std::shared_ptr<const std::string> &shared_contents() const { return text_; }
  const LineIndex &line_index() const { return index_; }
  uint32_t line_count() const { return index_.line_count(); }
  TextSize len() const { return static_cast<TextSize>(text_->size()); }
  // The start of a line; the line after the last is the end of the text.
  TextSize line_start(LineNumber line) const { return index_.line_start(line.get(), len()); }
  LineNumber line_of(TextSize offset) const;

  DisplayPos display_pos(TextSize offset, const Notebook *notebook = nullptr) const;
  DisplayRange display_range(TextSize start, TextSize end,
                             const Notebook *notebook = nullptr) const {
    return DisplayRange{display_pos(start, notebook), display_pos(end, notebook)};
  }
  LspPosition to_lsp_position(TextSize offset, const Notebook *notebook = nullptr) const;
  // The 0-based index among the notebook's code cells of the cell holding the offset.
  std::optional<uint32_t> to_cell_for_lsp(TextSize offset, const Notebook *notebook) const;
  // `cell` is a 0-based code-cell index as to_cell_for_lsp gives it; it counts only with a
  // notebook whose code cell of that index is one of its Python cells.
  TextSize from_lsp_position(LspPosition position, const Notebook *notebook = nullptr,
                             std::optional<uint32_t> cell = std::nullopt) const;

  // From the start of `first` to the start of the line after `last` (its line break
  // included), or to the end of the text. `first` must be at most the line count + 1 and at
  // most last + 1: anything else is a broken invariant.
  std::string_view content_in_line_range(LineNumber first, LineNumber last) const;

  // The text of [start, end), both clamped and moved to their characters' starts. A start
  // after the end is a broken invariant.
  std::string_view code_at(TextSize start, TextSize end) const;
  template <typename Range>
  requires requires(const Range &r) {
    r.start;
    r.end;
  }
  std::string_view code_at(const Range &range) const {
    return code_at(static_cast<TextSize>(range.start), static_cast<TextSize>(range.end));
  }

private:
  std::shared_ptr<const std::string> text_;
  LineIndex index_;
};

} // namespace torvane

template <> struct fmt::formatter<torvane::LineNumber> : fmt::formatter<uint32_t> {
  auto format(torvane::LineNumber n, format_context &ctx) const {
    return fmt::formatter<uint32_t>::format(n.get(), ctx);
  }
};
template <> struct fmt::formatter<torvane::DisplayRange> : fmt::formatter<std::string_view> {
  auto format(const torvane::DisplayRange &r, format_context &ctx) const {
    return fmt::formatter<std::string_view>::format(r.to_string(), ctx);
  }
};
