// The index of line starts over a UTF-8 text, and conversions between byte offsets and
// (line, column) pairs with columns in bytes, UTF-16 code units or characters. Lines end at
// "\n", "\r\n" and a lone "\r". An ASCII text (no byte 0x80 or above) measures every column
// as a byte difference, without looking at the text.
//
// Offsets are 32-bit: texts are below 4 GiB. The conversions accept any bytes; text that is not
// valid UTF-8 gives positions that are off, never a crash.

#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace torvane {

using TextSize = uint32_t;

enum class ColumnUnit : uint8_t { Bytes, Utf16, Chars };

// A 1-based line and 1-based column.
struct LineColumn {
  uint32_t line;
  uint32_t column;
  friend bool operator==(LineColumn, LineColumn) = default;
};

class LineIndex {
public:
  LineIndex() : starts_{0} {}
  explicit LineIndex(std::string_view text);

  // The number of lines: one more than the number of line breaks.
  uint32_t line_count() const { return static_cast<uint32_t>(starts_.size()); }
  // The start offset of each line, ascending, starting with 0.
  const std::vector<TextSize> &line_starts() const { return starts_; }
  bool is_ascii() const { return ascii_; }

  // The start of the 1-based `line`; the line after the last stands for the end of the text
  // (`text_len`). Lines further out are clamped to that end.
  TextSize line_start(uint32_t line, TextSize text_len) const;
  // The 1-based line holding `offset` (the last line starting at or before it).
  uint32_t line_of(TextSize offset) const;

  // Clamps the offset to the text and moves it back to the start of its character.
  static TextSize char_start(std::string_view text, TextSize offset);

  // Line and column of an offset (clamped and moved to its character's start first).
  LineColumn line_column(std::string_view text, TextSize offset, ColumnUnit unit) const;

  // The offset of a 1-based line and column. A column beyond the line's content lands before
  // its line break; a line beyond the last lands at the end of the text.
  TextSize offset(std::string_view text, LineColumn position, ColumnUnit unit) const;

  // The end of the content of the 1-based line: its first "\n" or "\r", or the text's end.
  TextSize line_content_end(std::string_view text, uint32_t line) const;

private:
  std::vector<TextSize> starts_;
  bool ascii_ = true;
};

// Length in bytes of the UTF-8 character whose lead byte is `b` (1 for bytes that cannot lead).
inline uint32_t utf8_char_len(unsigned char b) {
  if (b < 0xC0) return 1;
  if (b < 0xE0) return 2;
  if (b < 0xF0) return 3;
  return 4;
}

// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view text);
// The offset of the first byte where `text` stops being valid UTF-8, or text.size().
size_t utf8_valid_prefix(std::string_view text);
// `text` with every byte that does not begin a valid UTF-8 sequence written as U+FFFD.
std::string replace_invalid_utf8(std::string_view text);

} // namespace torvane
