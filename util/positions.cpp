/*
 * Converts byte offsets of one immutable text into the line and column forms shown to users and
 * editors, and editor positions back into offsets. The line index first gives the place in the
 * whole text; with a notebook, a binary search over the cells' start lines then finds the cell,
 * and the line is recounted from there. A notebook passed in must belong to this same text,
 * because its start lines and offsets are used directly with the text's own index.
 */
#include "util/positions.h"

#include "util/check.h"

#include <algorithm>
#include <charconv>

namespace torvane {

namespace {

// The UTF-8 byte order mark: three bytes, but a single character and so a single column.
constexpr std::string_view kBom = "\xEF\xBB\xBF";

// The cell index entry with the greatest start line not above `line`, if any.
const CellIndexEntry *cell_entry_for_line(const Notebook *notebook, uint32_t line) {
  if (!notebook) return nullptr;
  std::span<const CellIndexEntry> index = notebook->cell_index();
  auto it = std::upper_bound(index.begin(), index.end(), line,
                             [](uint32_t l, const CellIndexEntry &e) { return l < e.start_line; });
  if (it == index.begin()) return nullptr;
  return &*(it - 1);
}

} // namespace

std::string LineNumber::debug() const { return fmt::format("LineNumber({})", n_); }

std::string DisplayPos::debug() const {
  switch (kind) {
  case Kind::Source:
    return fmt::format("Source {{ line: {}, column: {} }}", line.debug(), column);
  case Kind::Notebook:
    return fmt::format("Notebook {{ cell: {}, cell_line: {}, line: {}, column: {} }}", cell,
                       cell_line.debug(), line.debug(), column);
  }
  TORVANE_UNREACHABLE("display position kind {}", static_cast<int>(kind));
}

std::string DisplayRange::to_string() const {
  std::string out;
  append_to(out);
  return out;
}

void DisplayRange::append_to(std::string &out) const {
  const auto number = [&out](uint32_t n) {
    // Ten digits hold the largest value, 4294967295, and to_chars writes no terminator, so the
    // conversion cannot run out of room.
    char digits[10];
    char *end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    out.append(digits, end);
  };
  const LineNumber l1 = start.shown_line();
  const LineNumber l2 = end.shown_line();
  number(l1.get());
  out += ':';
  number(start.column);
  // The lines compared are the shown ones, which in a notebook are those within the cell.
  if (l1 == l2 && start.column == end.column) return;
  out += '-';
  if (l1 != l2) {
    number(l2.get());
    out += ':';
  }
  number(end.column);
}

std::string DisplayRange::debug() const {
  return fmt::format("DisplayRange {{ start: {}, end: {} }}", start.debug(), end.debug());
}

// `text_` is declared before `index_`, so it is already set when the index is built from it. The
// pointer must not be null.
LinedBuffer::LinedBuffer(std::shared_ptr<const std::string> text)
    : text_(std::move(text)), index_(*text_) {
  TORVANE_CHECK(text_->size() < UINT32_MAX, "a text of {} bytes", text_->size());
}

Result<LinedBuffer> LinedBuffer::from_text(std::string text) {
  // Tested before the buffer is made, so that a large input gives an error here and not a failed
  // check in the constructor.
  if (text.size() >= UINT32_MAX) {
    return Error::format("The text is too large ({} bytes); texts of 4 GiB or more are not "
                         "supported",
                         text.size());
  }
  // The length of the valid prefix is also the offset of the first bad byte: "ok\xFF" gives 2.
  size_t valid = utf8_valid_prefix(text);
  if (valid != text.size()) {
    return Error::format("The text is not valid UTF-8 (at byte {})", valid);
  }
  return LinedBuffer(std::make_shared<const std::string>(std::move(text)));
}

LineNumber LinedBuffer::line_of(TextSize offset) const {
  return LineNumber(index_.line_of(LineIndex::char_start(*text_, offset)));
}

DisplayPos LinedBuffer::display_pos(TextSize offset, const Notebook *notebook) const {
  LineColumn lc = index_.line_column(*text_, offset, ColumnUnit::Chars);
  // The index counts the mark as the first character, so offset 3 has column 2 and is shown as 1.
  // Offset 0, the mark itself, would become 0 and is held at 1. Editor positions keep the mark
  // counted.
  if (lc.line == 1 && text_->size() >= 3 && std::string_view(*text_).substr(0, 3) == kBom) {
    lc.column = std::max<uint32_t>(lc.column - 1, 1);
  }
  const CellIndexEntry *entry = cell_entry_for_line(notebook, lc.line);
  if (!entry) return DisplayPos::source(LineNumber(lc.line), lc.column);
  return DisplayPos::notebook(entry->cell, LineNumber(lc.line - entry->start_line + 1),
                              LineNumber(lc.line), lc.column);
}

LspPosition LinedBuffer::to_lsp_position(TextSize offset, const Notebook *notebook) const {
  LineColumn lc = index_.line_column(*text_, offset, ColumnUnit::Utf16);
  uint32_t line = lc.line;
  if (const CellIndexEntry *entry = cell_entry_for_line(notebook, lc.line)) {
    line = lc.line - entry->start_line + 1;
  }
  return LspPosition{line - 1, lc.column - 1};
}

std::optional<uint32_t> LinedBuffer::to_cell_for_lsp(TextSize offset,
                                                     const Notebook *notebook) const {
  if (!notebook) return std::nullopt;
  const CellIndexEntry *entry = cell_entry_for_line(notebook, line_of(offset).get());
  if (!entry) return std::nullopt;
  uint32_t code_cells_before = 0;
  const auto &cells = notebook->cells();
  // `entry->cell` is 1-based among all cells, so this visits just the cells before it. For cell 3
  // after a markdown and a code cell it counts one, the 0-based index of that cell among the code
  // cells.
  for (uint32_t i = 0; i + 1 < entry->cell && i < cells.size(); ++i) {
    if (cells[i].kind == CellKind::Code) ++code_cells_before;
  }
  return code_cells_before;
}

TextSize LinedBuffer::from_lsp_position(LspPosition position, const Notebook *notebook,
                                        std::optional<uint32_t> cell) const {
  // Widened to 64 bits so that adding 1 to the largest line does not wrap to 0.
  uint64_t target = uint64_t{position.line} + 1;
  if (notebook && cell) {
    // The editor counts code cells; the offsets are kept for the Python cells among them.
    const auto &cells = notebook->cells();
    std::span<const uint32_t> python = notebook->python_cells();
    std::optional<size_t> python_index;
    uint32_t seen = 0;
    for (size_t i = 0; i < cells.size(); ++i) {
      if (cells[i].kind != CellKind::Code) continue;
      if (seen++ != *cell) continue;
      // The Python cell numbers must be ascending for this search. If code cells 0, 1 and 2 have
      // only 1 and 2 as Python cells, cell 2 gives Python index 1. A code cell that is not among
      // them leaves the target as a line of the whole text.
      auto it = std::lower_bound(python.begin(), python.end(), static_cast<uint32_t>(i));
      if (it != python.end() && *it == i) python_index = static_cast<size_t>(it - python.begin());
      break;
    }
    if (python_index && *python_index < notebook->cell_offsets().size()) {
      uint32_t cell_line = line_of(notebook->cell_offsets()[*python_index]).get();
      target = std::min<uint64_t>(uint64_t{cell_line} + position.line, UINT32_MAX);
    }
  }
  // A line past the last becomes the line count + 1, which stands for the end of the text.
  uint32_t line = static_cast<uint32_t>(std::min<uint64_t>(target, uint64_t{line_count()} + 1));
  uint64_t column = uint64_t{position.character} + 1;
  return index_.offset(
      *text_, LineColumn{line, static_cast<uint32_t>(std::min<uint64_t>(column, UINT32_MAX))},
      ColumnUnit::Utf16);
}

std::string_view LinedBuffer::content_in_line_range(LineNumber first, LineNumber last) const {
  TORVANE_CHECK(first.get() <= line_count() + 1 && first.get() <= uint64_t{last.get()} + 1,
                "line range {}..={} of a text of {} lines", first.get(), last.get(), line_count());
  TextSize start = index_.line_start(first.get(), len());
  TextSize end = last.get() >= line_count() ? len() : index_.line_starts()[last.get()];
  return std::string_view(*text_).substr(start, end - start);
}

std::string_view LinedBuffer::code_at(TextSize start, TextSize end) const {
  TextSize s = LineIndex::char_start(*text_, start);
  TextSize e = LineIndex::char_start(*text_, end);
  // The offsets are compared as given, so a reversed range is fatal even if both ends clamp to the
  // same place. Moving to character starts keeps their order, so `e - s` cannot wrap.
  if (start > end) TORVANE_FATAL("assertion failed: start.raw <= end.raw");
  return std::string_view(*text_).substr(s, e - s);
}

} // namespace torvane
