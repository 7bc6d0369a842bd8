// Small text helpers shared by the readers of this library: the "one of ..." list of refusals,
// lossy UTF-8 display of raw bytes, and the position suffix of the JSON text reader.

#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace torvane::config_internal {

// "one of `a`, `b`, `c`": every name in backticks, in order, separated by ", ".
std::string expected_one_of(std::span<const std::string_view> names);

// `bytes` as UTF-8 text, each maximal invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Whether `text` is valid UTF-8 as it stands.
inline bool valid_utf8(std::string_view text) { return utf8_lossy(text) == text; }

// " at line {} column {}" for a reader standing at byte `index` of `text`: the line is 1-based,
// the column counts the bytes of that line before `index` (so it is 0 at a line start and the
// byte length of a one-line token after reading it).
std::string position_suffix(std::string_view text, std::size_t index);

} // namespace torvane::config_internal
