// Encoding one code point as UTF-8.

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace torvane {

// Appends the UTF-8 bytes of `cp`. Values that no UTF-8 text can hold (surrogates, anything
// above U+10FFFF) become U+FFFD, so the output is always valid UTF-8.
inline void append_utf8(std::string &out, uint32_t cp) {
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// The UTF-8 sequence that starts at `at`. When it is well formed, `length` is its size; when
// not, `length` is its longest valid prefix (at least 1), the maximal subpart that one U+FFFD
// stands for, and `cut_off` says whether the bytes end inside it.
struct Utf8Sequence {
  std::size_t length;
  bool well_formed;
  bool cut_off;
};
Utf8Sequence utf8_sequence_at(std::string_view bytes, std::size_t at);

} // namespace torvane
