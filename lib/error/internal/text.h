// Small text helpers shared by the files of lib/error.

#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torvane::error_internal {

// Whether the UTF-8 character at `i` is Unicode White_Space; sets `len` to its byte length.
bool is_unicode_space_at(std::string_view text, size_t i, size_t &len);
// Trims Unicode White_Space at both ends / at the start / at the end.
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);
// True when the text is empty or only Unicode White_Space.
inline bool is_blank(std::string_view text) { return trim(text).empty(); }

// Bytes that are not valid UTF-8 replaced by U+FFFD (one per maximal invalid sequence).
std::string lossy_utf8(std::string_view bytes);

// Splits at "\n", removing a "\r" before it; no empty last piece after a final "\n"; an empty
// text has no pieces.
std::vector<std::string_view> split_lines(std::string_view text);

// Number of Unicode characters (code points) of a UTF-8 text.
size_t char_count(std::string_view text);

// The text of `path` below `dir`, as `strip_dir_prefix` gives it, without making a path
// object (each one splits its components): a view into `path`, or into `scratch` when the
// components must be joined anew.
std::string_view dir_relative_text(std::string_view path, std::string_view dir,
                                   std::string &scratch);
// A path text as an origin displays it (see `Origin`): each byte that is not UTF-8 written as
// "\xNN", then "#cell" for a notebook cell.
std::string origin_text(std::string_view path, std::optional<uint32_t> cell);

} // namespace torvane::error_internal
