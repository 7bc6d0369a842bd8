/*
 * Splits, measures and trims text without copying it. The views returned point into the caller's
 * buffer, which must outlive them. Blank tests and word splitting decode Unicode through
 * unicode.h, while the other helpers compare single bytes.
 */
#include "python_model/internal/text.h"

#include "python_model/internal/unicode.h"

#include <fmt/format.h>

namespace torvane::text {

std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // The carriage return goes only when a line feed was found: `a\r\nb\r` yields `a` and `b\r`.
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    // Must come before the removal below: npos + 1 wraps to 0, so nothing would be removed and the
    // loop would not end.
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

size_t leading_spaces(std::string_view line) {
  size_t n = 0;
  while (n < line.size() && line[n] == ' ') ++n;
  return n;
}

bool is_blank(std::string_view line) { return unicode::trim_end(line).empty(); }

std::optional<std::string_view> common_indentation(std::span<const std::string_view> lines,
                                                   bool (*blank)(std::string_view)) {
  std::optional<std::string_view> common;
  for (std::string_view line : lines) {
    if (blank(line)) continue;
    const std::string_view lead = line.substr(0, line.find_first_not_of(" \t"));
    if (!common) {
      common = lead;
      continue;
    }
    size_t n = 0;
    while (n < common->size() && n < lead.size() && (*common)[n] == lead[n]) ++n;
    // The prefix can only shrink. Two spaces and a tab against four spaces leaves two spaces. With
    // nothing in common the result is an empty view, which differs from the nullopt given when all
    // lines are blank.
    common = common->substr(0, n);
  }
  return common;
}

std::vector<std::string_view> split_whitespace(std::string_view text) {
  std::vector<std::string_view> out;
  size_t i = 0;
  size_t word_start = std::string_view::npos;
  while (i < text.size()) {
    size_t n = 0;
    // For non-empty input decode_front reports a length of at least 1, even on malformed bytes, so
    // the loop advances.
    char32_t c = unicode::decode_front(text.substr(i), n);
    if (unicode::is_white_space(c)) {
      if (word_start != std::string_view::npos) {
        out.push_back(text.substr(word_start, i - word_start));
        word_start = std::string_view::npos;
      }
    } else if (word_start == std::string_view::npos) {
      word_start = i;
    }
    i += n;
  }
  // A word that runs to the end of the text has no white space after it to close it.
  if (word_start != std::string_view::npos) out.push_back(text.substr(word_start));
  return out;
}

std::string_view trim_start_matches(std::string_view s, char c) {
  while (!s.empty() && s.front() == c) s.remove_prefix(1);
  return s;
}

std::string_view trim_end_matches(std::string_view s, char c) {
  while (!s.empty() && s.back() == c) s.remove_suffix(1);
  return s;
}

} // namespace torvane::text
