// Marker files are read as bytes; these helpers give them the meaning a text reader would:
// invalid UTF-8 replaced by U+FFFD, Unicode white space trimmed.

#pragma once

#include <string>
#include <string_view>

namespace torvane::build_system_internal {

// The bytes as UTF-8, each maximal invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Whether the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

// The text without leading and trailing Unicode white space (the White_Space property).
// Invalid bytes are not white space.
std::string_view trim_unicode_whitespace(std::string_view text);

} // namespace torvane::build_system_internal
