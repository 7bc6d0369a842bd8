// Line and white-space helpers shared by the docstring, parameter-documentation and
// comment-section code.

#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace torvane::text {

// Splits at line feeds; a carriage return before a line feed is not part of the line and a
// final line feed does not start an empty line. An empty text has no lines.
std::vector<std::string_view> lines(std::string_view text);
// Number of U+0020 characters at the start.
size_t leading_spaces(std::string_view line);
// Empty or only Unicode white space.
bool is_blank(std::string_view line);
// The spaces and tabs that every line of `lines` but the blank ones starts with: the longest
// such run, compared character by character, so a tab matches only a tab. None when every
// line is blank (`blank` tells which are).
std::optional<std::string_view> common_indentation(std::span<const std::string_view> lines,
                                                   bool (*blank)(std::string_view) = is_blank);
// Words separated by Unicode white space.
std::vector<std::string_view> split_whitespace(std::string_view text);

std::string_view trim_start_matches(std::string_view s, char c);
std::string_view trim_end_matches(std::string_view s, char c);
inline std::string_view trim_matches(std::string_view s, char c) {
  return trim_end_matches(trim_start_matches(s, c), c);
}

} // namespace torvane::text
