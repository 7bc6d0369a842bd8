// Text helpers the reports share: the Unicode White_Space property on UTF-8 text, and texts
// that must be UTF-8 where the input may not be.

#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace torvane::report {

// The byte length of the white-space character (Unicode White_Space) that starts at `i`,
// or 0 when the character there is none.
size_t white_space_at(std::string_view text, size_t i);

// The length of the well-formed UTF-8 sequence at `i` (by its lead and continuation bytes),
// or 0 when there is none.
size_t utf8_sequence_at(std::string_view text, size_t i);
bool is_utf8(std::string_view text);
// The text with each byte that starts no well-formed sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view text);

} // namespace torvane::report
