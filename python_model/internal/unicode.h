// Unicode character properties used by the source model (identifiers, white space, letters
// and digits in comments and docstrings), answered from utf8proc's tables. White_Space and
// the numeric categories follow exactly from general categories. XID_Start/XID_Continue are
// the identifier classes Python documents: the ID classes by category (plus Unicode's short
// Other_ID_Start/Other_ID_Continue lists), closed under NFKC.
// Alphabetic is approximated by the letter categories plus Nl (utf8proc carries no
// Other_Alphabetic list).

#pragma once

#include <cstdint>
#include <string_view>

namespace torvane::unicode {

bool is_white_space(char32_t c);
bool is_alphabetic(char32_t c);
// Any of the Number categories (Nd, Nl, No).
bool is_numeric(char32_t c);
bool is_decimal_digit(char32_t c);
bool is_xid_start(char32_t c);
bool is_xid_continue(char32_t c);

// Decodes the character at the front of `text`; `len` receives its byte length. Invalid
// UTF-8 decodes as U+FFFD with length 1, so scanners always make progress.
char32_t decode_front(std::string_view text, size_t &len);
// Decodes the character that ends `text` (which must not be empty).
char32_t decode_back(std::string_view text, size_t &len);

// Trimming of Unicode white space.
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);
inline std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

// Whether the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

// Number of characters (code points) in valid UTF-8 text.
size_t char_count(std::string_view text);

} // namespace torvane::unicode
