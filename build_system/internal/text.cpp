#include "build_system/internal/text.h"

#include <cstdint>

namespace torvane::build_system_internal {

// The length of the well-formed UTF-8 sequence at the front of `s` (its code point in `cp`),
// or 0 when the front is not one.
static size_t valid_sequence(std::string_view s, char32_t &cp) {
  auto b = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
  uint8_t c = b(0);
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  size_t len = 0;
  uint8_t lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    cp = c & 0x0F;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    cp = c & 0x07;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (s.size() < len) return 0;
  for (size_t i = 1; i < len; ++i) {
    uint8_t t = b(i);
    if (i == 1 ? (t < lo || t > hi) : (t < 0x80 || t > 0xBF)) return 0;
    cp = (cp << 6) | (t & 0x3F);
  }
  return len;
}

// The number of bytes an invalid sequence at the front covers: a lead byte followed by the
// continuation bytes that were still acceptable, at least one.
static size_t invalid_prefix(std::string_view s) {
  uint8_t c = static_cast<uint8_t>(s[0]);
  size_t want = c >= 0xF0 && c <= 0xF4   ? 4
                : c >= 0xE0 && c <= 0xEF ? 3
                : c >= 0xC2 && c <= 0xDF ? 2
                                         : 1;
  size_t n = 1;
  for (; n < want && n < s.size(); ++n) {
    uint8_t t = static_cast<uint8_t>(s[n]);
    uint8_t lo = 0x80, hi = 0xBF;
    if (n == 1 && c == 0xE0) lo = 0xA0;
    if (n == 1 && c == 0xED) hi = 0x9F;
    if (n == 1 && c == 0xF0) lo = 0x90;
    if (n == 1 && c == 0xF4) hi = 0x8F;
    if (t < lo || t > hi) break;
  }
  return n;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    char32_t cp = 0;
    size_t len = valid_sequence(bytes, cp);
    if (len > 0) {
      out.append(bytes.substr(0, len));
    } else {
      len = invalid_prefix(bytes);
      out.append("\xEF\xBF\xBD");
    }
    bytes.remove_prefix(len);
  }
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  while (!bytes.empty()) {
    char32_t cp = 0;
    size_t len = valid_sequence(bytes, cp);
    if (len == 0) return false;
    bytes.remove_prefix(len);
  }
  return true;
}

static bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim_unicode_whitespace(std::string_view text) {
  while (!text.empty()) {
    char32_t cp = 0;
    size_t len = valid_sequence(text, cp);
    if (len == 0 || !is_white_space(cp)) break;
    text.remove_prefix(len);
  }
  while (!text.empty()) {
    // Find the start of the last sequence: at most three continuation bytes back.
    size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 &&
           (static_cast<uint8_t>(text[start]) & 0xC0) == 0x80) {
      --start;
    }
    char32_t cp = 0;
    std::string_view last = text.substr(start);
    if (valid_sequence(last, cp) != last.size() || !is_white_space(cp)) break;
    text.remove_suffix(last.size());
  }
  return text;
}

} // namespace torvane::build_system_internal
