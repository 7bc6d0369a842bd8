/*
 * Classifies code points and decodes UTF-8 on top of utf8proc. The public classifiers answer ASCII
 * by plain comparison and look up the general category only for the rest. Identifier tests add a
 * short exception list and a normalisation check to the category. The trimming functions alternate
 * decoding with the white-space test, and rely on malformed input decoding to U+FFFD with a length
 * of one byte.
 */
#include "python_model/internal/unicode.h"

#include <utf8proc.h>

#include <cstdlib>

namespace torvane::unicode {

static utf8proc_category_t category(char32_t c) {
  return utf8proc_category(static_cast<utf8proc_int32_t>(c));
}

bool is_white_space(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0d);
  // U+0085 has the control category, so the switch below would not recognise it.
  if (c == 0x85) return true;
  switch (category(c)) {
  case UTF8PROC_CATEGORY_ZS:
  case UTF8PROC_CATEGORY_ZL:
  case UTF8PROC_CATEGORY_ZP:
    return true;
  default:
    return false;
  }
}

static bool is_letter_or_nl(utf8proc_category_t cat) {
  switch (cat) {
  case UTF8PROC_CATEGORY_LU:
  case UTF8PROC_CATEGORY_LL:
  case UTF8PROC_CATEGORY_LT:
  case UTF8PROC_CATEGORY_LM:
  case UTF8PROC_CATEGORY_LO:
  case UTF8PROC_CATEGORY_NL:
    return true;
  default:
    return false;
  }
}

bool is_alphabetic(char32_t c) {
  // Setting bit 0x20 folds upper case to lower: `A` (0x41) becomes 0x61. The neighbours stay
  // outside the range: `@` becomes 0x60 and `[` becomes 0x7B.
  if (c < 0x80) return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
  return is_letter_or_nl(category(c));
}

// Wider than is_decimal_digit: U+00BD, the fraction one half, is numeric but not a decimal digit.
bool is_numeric(char32_t c) {
  if (c < 0x80) return c >= '0' && c <= '9';
  auto cat = category(c);
  return cat == UTF8PROC_CATEGORY_ND || cat == UTF8PROC_CATEGORY_NL || cat == UTF8PROC_CATEGORY_NO;
}

bool is_decimal_digit(char32_t c) {
  if (c < 0x80) return c >= '0' && c <= '9';
  return category(c) == UTF8PROC_CATEGORY_ND;
}

// Other_ID_Start and Other_ID_Continue: the few characters Unicode keeps in the identifier
// classes for stability although their categories left them.
static bool is_other_id_start(char32_t c) {
  return c == 0x1885 || c == 0x1886 || c == 0x2118 || c == 0x212E || c == 0x309B || c == 0x309C;
}
static bool is_other_id_continue(char32_t c) {
  return c == 0x00B7 || c == 0x0387 || (c >= 0x1369 && c <= 0x1371) || c == 0x19DA;
}

static bool is_id_start(char32_t c) {
  if (c < 0x80) return c == '_' || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
  return is_letter_or_nl(category(c)) || is_other_id_start(c);
}

static bool is_id_continue(char32_t c) {
  if (c < 0x80)
    return c == '_' || (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
  auto cat = category(c);
  return is_letter_or_nl(cat) || cat == UTF8PROC_CATEGORY_MN || cat == UTF8PROC_CATEGORY_MC ||
         cat == UTF8PROC_CATEGORY_ND || cat == UTF8PROC_CATEGORY_PC || is_other_id_start(c) ||
         is_other_id_continue(c);
}

// The NFKC closure: a character keeps its ID class only when its compatibility
// normalisation is still an identifier piece of the same kind.
static bool nfkc_closed(char32_t c, bool as_start) {
  utf8proc_int32_t buf[32];
  utf8proc_int32_t cp = static_cast<utf8proc_int32_t>(c);
  int last_boundclass = 0;
  utf8proc_ssize_t n = utf8proc_decompose_char(cp, buf, 32, UTF8PROC_COMPAT, &last_boundclass);
  // utf8proc returns a negative value on error, and the needed length when the buffer is too
  // small. The second test keeps the steps below from reading past the 32 entries.
  if (n <= 0 || n > 32) return false;
  // Recomposes in place, so the pieces are judged in their composed form and `n` may shrink.
  n = utf8proc_normalize_utf32(buf, n, UTF8PROC_COMPOSE);
  if (n <= 0) return false;
  for (utf8proc_ssize_t i = 0; i < n; ++i) {
    char32_t d = static_cast<char32_t>(buf[i]);
    // Only the first piece has to be a start character. The ligature U+FB01 becomes `f`, `i` and
    // passes; U+037A becomes a space and an iota, and the space rejects it in either mode.
    bool ok = (i == 0 && as_start) ? is_id_start(d) : is_id_continue(d);
    if (!ok) return false;
  }
  return true;
}

bool is_xid_start(char32_t c) {
  // Unlike is_id_start, this refuses the underscore, so a caller that accepts `_` at the start of
  // a name must test for it separately.
  if (c < 0x80) return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
  return is_id_start(c) && nfkc_closed(c, true);
}

bool is_xid_continue(char32_t c) {
  if (c < 0x80)
    return c == '_' || (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
  return is_id_continue(c) && nfkc_closed(c, false);
}

// `len` is 0 only for empty text, which lets callers loop by advancing `len` bytes. U+FFFD with
// length 1 means a malformed byte; a genuine U+FFFD in the text has length 3.
char32_t decode_front(std::string_view text, size_t &len) {
  if (text.empty()) {
    len = 0;
    return 0;
  }
  auto b = static_cast<unsigned char>(text[0]);
  if (b < 0x80) {
    len = 1;
    return b;
  }
  utf8proc_int32_t cp = 0;
  auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t *>(text.data()),
                            static_cast<utf8proc_ssize_t>(text.size() < 4 ? text.size() : 4), &cp);
  if (n <= 0 || cp < 0) {
    len = 1;
    return 0xFFFD;
  }
  len = static_cast<size_t>(n);
  return static_cast<char32_t>(cp);
}

char32_t decode_back(std::string_view text, size_t &len) {
  // `text` must not be empty, or the subtraction wraps. trim_end checks this before each call.
  size_t start = text.size() - 1;
  // A UTF-8 sequence has at most four bytes, so the search for its first byte steps back over no
  // more than three continuation bytes.
  size_t limit = text.size() >= 4 ? text.size() - 4 : 0;
  while (start > limit && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  size_t n = 0;
  char32_t c = decode_front(text.substr(start), n);
  // The decoded character must end exactly at the end of the text. For `a` followed by a stray
  // 0x80, the search lands on `a` with length 1 of 2, so the last byte alone is reported as
  // malformed.
  if (start + n != text.size()) {
    len = 1;
    return 0xFFFD;
  }
  len = n;
  return c;
}

std::string_view trim_start(std::string_view text) {
  while (!text.empty()) {
    // Indentation, nearly all that is trimmed, is ASCII: told without decoding.
    if (const auto b = static_cast<unsigned char>(text.front()); b < 0x80) {
      if (!is_white_space(b)) break;
      text.remove_prefix(1);
      continue;
    }
    size_t n = 0;
    char32_t c = decode_front(text, n);
    if (!is_white_space(c)) break;
    text.remove_prefix(n);
  }
  return text;
}

std::string_view trim_end(std::string_view text) {
  while (!text.empty()) {
    size_t n = 0;
    char32_t c = decode_back(text, n);
    // U+FFFD is not white space, so trimming stops at a malformed byte and leaves it in place.
    if (!is_white_space(c)) break;
    text.remove_suffix(n);
  }
  return text;
}

bool is_valid_utf8(std::string_view text) {
  while (!text.empty()) {
    if (static_cast<unsigned char>(text[0]) < 0x80) {
      text.remove_prefix(1);
      continue;
    }
    utf8proc_int32_t cp = 0;
    auto n =
        utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t *>(text.data()),
                         static_cast<utf8proc_ssize_t>(text.size() < 4 ? text.size() : 4), &cp);
    // Where decode_front substitutes a character, this gives up at the first malformed sequence,
    // including one cut short by the end of the text. Empty text is valid.
    if (n <= 0) return false;
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

size_t char_count(std::string_view text) {
  size_t n = 0;
  for (char ch : text) {
    // Counts the bytes that are not continuation bytes, one per character in valid UTF-8: 0xC3
    // 0xA9 counts once. Nothing is validated, so a stray continuation byte adds nothing.
    if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80) ++n;
  }
  return n;
}

} // namespace torvane::unicode
