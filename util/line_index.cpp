#include "util/line_index.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace torvane {

namespace {

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Measures text[from, to) in `unit`.
uint32_t measure(std::string_view text, TextSize from, TextSize to, ColumnUnit unit) {
  switch (unit) {
  case ColumnUnit::Bytes:
    return to - from;
  case ColumnUnit::Chars:
  case ColumnUnit::Utf16: {
    uint32_t n = 0;
    for (TextSize i = from; i < to; ++i) {
      unsigned char b = static_cast<unsigned char>(text[i]);
      if (is_continuation(b)) continue;
      n += (unit == ColumnUnit::Utf16 && b >= 0xF0) ? 2 : 1;
    }
    return n;
  }
  }
  return to - from;
}

} // namespace

LineIndex::LineIndex(std::string_view text) {
  starts_.reserve(text.size() / 32 + 1);
  starts_.push_back(0);
  const size_t n = text.size();
  uint64_t high = 0;
  auto take = [&](size_t i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    high |= c;
    if (c == '\n') {
      starts_.push_back(static_cast<TextSize>(i + 1));
    } else if (c == '\r') {
      if (i + 1 < n && text[i + 1] == '\n') return; // the "\n" ends this line
      starts_.push_back(static_cast<TextSize>(i + 1));
    }
  };
  size_t i = 0;
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
#if defined(__SSE2__)
  // Sixteen bytes at a time: one comparison per break character finds the line breaks of a
  // block, visited by their bits; the blocks' sign bits, gathered at the end, say whether the
  // text is ASCII. A block without "\r" (nearly all of them) takes each "\n" as a line start
  // with no look at its byte.
  const __m128i newline = _mm_set1_epi8('\n');
  const __m128i carriage = _mm_set1_epi8('\r');
  __m128i signs = _mm_setzero_si128();
  for (; n - i >= 16; i += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text.data() + i));
    signs = _mm_or_si128(signs, block);
    uint32_t newlines = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, newline)));
    const uint32_t returns =
        static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, carriage)));
    if (returns == 0) {
      while (newlines != 0) {
        starts_.push_back(
            static_cast<TextSize>(i + 1 + static_cast<size_t>(__builtin_ctz(newlines))));
        newlines &= newlines - 1;
      }
      continue;
    }
    uint32_t breaks = newlines | returns;
    while (breaks != 0) {
      take(i + static_cast<size_t>(__builtin_ctz(breaks)));
      breaks &= breaks - 1;
    }
  }
  if (_mm_movemask_epi8(signs) != 0) high |= 0x80;
#endif
  // Eight bytes at a time: a word none of whose bytes is below 0x0E holds no "\n" or "\r",
  // and lines are long next to a word.
  for (; n - i >= 8; i += 8) {
    uint64_t word;
    std::memcpy(&word, text.data() + i, sizeof(word));
    if (((word - kOnes * 0x0E) & ~word & (kOnes * 0x80)) == 0) {
      high |= word;
      continue;
    }
    for (size_t k = i; k < i + 8; ++k) take(k);
  }
  for (; i < n; ++i) take(i);
  ascii_ = (high & (kOnes * 0x80)) == 0;
}

TextSize LineIndex::line_start(uint32_t line, TextSize text_len) const {
  if (line == 0) return 0;
  if (line > starts_.size()) return text_len;
  return starts_[line - 1];
}

uint32_t LineIndex::line_of(TextSize offset) const {
  auto it = std::upper_bound(starts_.begin(), starts_.end(), offset);
  return static_cast<uint32_t>(it - starts_.begin());
}

TextSize LineIndex::char_start(std::string_view text, TextSize offset) {
  TextSize at = std::min<TextSize>(offset, static_cast<TextSize>(text.size()));
  // At most three continuation bytes belong to one character.
  for (int steps = 0; steps < 3 && at > 0 && at < text.size() &&
                      is_continuation(static_cast<unsigned char>(text[at]));
       ++steps) {
    --at;
  }
  return at;
}

LineColumn LineIndex::line_column(std::string_view text, TextSize offset, ColumnUnit unit) const {
  TextSize at = char_start(text, offset);
  uint32_t line = line_of(at);
  TextSize start = starts_[line - 1];
  uint32_t width = ascii_ ? at - start : measure(text, start, at, unit);
  return LineColumn{line, width + 1};
}

TextSize LineIndex::line_content_end(std::string_view text, uint32_t line) const {
  // A line holds no break but the one that ends it, just before the next line's start: "\n",
  // "\r\n" or a lone "\r". The last line has none.
  line = std::max<uint32_t>(line, 1);
  if (line >= starts_.size()) return static_cast<TextSize>(text.size());
  const TextSize next = starts_[line];
  if (next >= starts_[line - 1] + 2 && text[next - 1] == '\n' && text[next - 2] == '\r')
    return next - 2;
  return next - 1;
}

TextSize LineIndex::offset(std::string_view text, LineColumn position, ColumnUnit unit) const {
  const TextSize len = static_cast<TextSize>(text.size());
  uint32_t line = std::clamp<uint32_t>(position.line, 1, line_count() + 1);
  TextSize start = line_start(line, len);
  TextSize limit = line < line_count() ? starts_[line] : len;
  uint32_t want = position.column == 0 ? 0 : position.column - 1;
  TextSize candidate;
  if (ascii_ || unit == ColumnUnit::Bytes) {
    candidate = static_cast<TextSize>(std::min<uint64_t>(uint64_t{start} + want, limit));
  } else {
    TextSize at = start;
    uint32_t counted = 0;
    while (counted < want && at < limit) {
      unsigned char b = static_cast<unsigned char>(text[at]);
      uint32_t len_bytes = utf8_char_len(b);
      counted += (unit == ColumnUnit::Utf16 && b >= 0xF0) ? 2 : 1;
      at = std::min<TextSize>(at + len_bytes, limit);
    }
    candidate = at;
  }
  return std::min(candidate, line_content_end(text, line));
}

size_t utf8_valid_prefix(std::string_view text) {
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    // Most text is ASCII: sixty-four bytes at a time while it lasts, then eight.
#if defined(__SSE2__)
    while (n - i >= 64) {
      const auto *p = reinterpret_cast<const __m128i *>(text.data() + i);
      const __m128i high =
          _mm_or_si128(_mm_or_si128(_mm_loadu_si128(p), _mm_loadu_si128(p + 1)),
                       _mm_or_si128(_mm_loadu_si128(p + 2), _mm_loadu_si128(p + 3)));
      if (_mm_movemask_epi8(high) != 0) break;
      i += 64;
    }
#endif
    while (i + 8 <= n) {
      uint64_t word;
      std::memcpy(&word, text.data() + i, sizeof word);
      if ((word & 0x8080808080808080ULL) != 0) break;
      i += 8;
    }
    if (i == n) break;
    unsigned char b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    uint32_t len;
    uint32_t cp;
    if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
      cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      cp = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      cp = b & 0x07;
    } else {
      return i;
    }
    if (i + len > n) return i;
    for (uint32_t k = 1; k < len; ++k) {
      unsigned char c = static_cast<unsigned char>(text[i + k]);
      if (!is_continuation(c)) return i;
      cp = (cp << 6) | (c & 0x3F);
    }
    bool overlong = (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
    bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
    if (overlong || surrogate || cp > 0x10FFFF) return i;
    i += len;
  }
  return n;
}

bool is_valid_utf8(std::string_view text) { return utf8_valid_prefix(text) == text.size(); }

std::string replace_invalid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const size_t valid = utf8_valid_prefix(text);
    out.append(text.substr(0, valid));
    text.remove_prefix(valid);
    if (text.empty()) break;
    out += "\xEF\xBF\xBD";
    text.remove_prefix(1);
  }
  return out;
}

} // namespace torvane
