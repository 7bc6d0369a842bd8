/*
 * Scans UTF-8 by raw byte patterns, without decoding code points. The validity check and the lossy
 * copy both step through the text with the same sequence test, so they agree on what is well
 * formed.
 */
#include "lib/report/lookup/text.h"

#include <cstdint>

namespace torvane::report {

size_t white_space_at(std::string_view text, size_t i) {
  const auto byte = [&](size_t k) -> uint8_t {
    // Past the end this reads 0, which matches no later byte below, so a truncated character is no
    // white space.
    return k < text.size() ? static_cast<uint8_t>(text[k]) : 0;
  };
  uint8_t b = byte(i);
  if (b == ' ' || (b >= 0x09 && b <= 0x0D)) return 1;
  if (b == 0xC2 && (byte(i + 1) == 0x85 || byte(i + 1) == 0xA0)) return 2;
  if (b == 0xE1 && byte(i + 1) == 0x9A && byte(i + 2) == 0x80) return 3;
  if (b == 0xE2 && byte(i + 1) == 0x80) {
    uint8_t c = byte(i + 2);
    if ((c >= 0x80 && c <= 0x8A) || c == 0xA8 || c == 0xA9 || c == 0xAF) return 3;
  }
  if (b == 0xE2 && byte(i + 1) == 0x81 && byte(i + 2) == 0x9F) return 3;
  if (b == 0xE3 && byte(i + 1) == 0x80 && byte(i + 2) == 0x80) return 3;
  return 0;
}

size_t utf8_sequence_at(std::string_view text, size_t i) {
  unsigned char c = static_cast<unsigned char>(text[i]);
  size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  if (n == 0 || i + n > text.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((static_cast<unsigned char>(text[i + k]) >> 6) != 0x2) return 0;
  }
  return n;
}

bool is_utf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    size_t n = utf8_sequence_at(text, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string lossy_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (size_t n = utf8_sequence_at(text, i)) {
      out.append(text.substr(i, n));
      i += n;
    } else {
      out += "\xEF\xBF\xBD";
      // Only one byte is skipped, so a valid character right after a broken lead survives: E2 41
      // becomes U+FFFD and "A".
      ++i;
    }
  }
  return out;
}

} // namespace torvane::report
