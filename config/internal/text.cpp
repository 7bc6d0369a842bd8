/*
 * Builds text for messages: lists of accepted names, displayable forms of raw bytes, and reader
 * positions.
 */
#include "config/internal/text.h"

#include "util/utf8.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>

namespace torvane::config_internal {

std::string expected_one_of(std::span<const std::string_view> names) {
  std::string out = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i != 0) out += ", ";
    out += '`';
    out += names[i];
    out += '`';
  }
  return out;
}

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

} // namespace

// Well-formed sequences are copied byte for byte, which `valid_utf8` relies on when it compares
// the result with its input.
std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    const Utf8Sequence sequence = utf8_sequence_at(bytes, at);
    if (sequence.well_formed)
      out.append(bytes.substr(at, sequence.length));
    else
      out.append(kReplacement);
    at += sequence.length;
  }
  return out;
}

std::string position_suffix(std::string_view text, std::size_t index) {
  // An index past the end is treated as the end of the text.
  index = std::min(index, text.size());
  const std::string_view before = text.substr(0, index);
  const std::size_t line =
      1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  const std::size_t last_newline = before.rfind('\n');
  const std::size_t column =
      last_newline == std::string_view::npos ? index : index - last_newline - 1;
  return fmt::format(" at line {} column {}", line, column);
}

} // namespace torvane::config_internal
