#include "lib/commands/internal/unified_diff.h"

#include <dtl/dtl.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <vector>

namespace torvane::commands {

namespace {

// The lines of a text, each with its line break.
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> out;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const size_t n = end == std::string_view::npos ? text.size() : end + 1;
    out.emplace_back(text.substr(0, n));
    text.remove_prefix(n);
  }
  return out;
}

void append_line(std::string &out, char mark, const std::string &line) {
  out += mark;
  out += line;
  if (line.empty() || line.back() != '\n') out += "\n\\ No newline at end of file\n";
}

// "start,count" as `diff -u` writes it: a single line by its number alone, an empty range by
// the line before it.
std::string hunk_range(size_t start, size_t count) {
  if (count == 1) return fmt::format("{}", start);
  return fmt::format("{},{}", count == 0 ? start - 1 : start, count);
}

} // namespace

std::string unified_diff(std::string_view old_text, std::string_view new_text,
                         std::string_view old_label, std::string_view new_label) {
  if (old_text == new_text) return {};
  using Lines = std::vector<std::string>;
  dtl::Diff<std::string, Lines> diff(lines_of(old_text), lines_of(new_text));
  // Past a size the search keeps less of its path: a longer diff, never a wrong one.
  diff.onHuge();
  diff.compose();
  // The edit script, one entry per line of either text; hunks are grouped as `diff -u` groups
  // them: three lines of context, and two changes at most six lines apart share a hunk.
  const auto script = diff.getSes().getSequence();
  constexpr size_t kContext = 3;
  std::vector<size_t> changes;
  for (size_t i = 0; i < script.size(); ++i) {
    if (script[i].second.type != dtl::SES_COMMON) changes.push_back(i);
  }
  std::string out = fmt::format("--- {}\n+++ {}\n", old_label, new_label);
  // Line numbers (from 1) of the entry at each position in the old and the new text.
  std::vector<size_t> old_at(script.size() + 1), new_at(script.size() + 1);
  size_t o = 1, n = 1;
  for (size_t i = 0; i < script.size(); ++i) {
    old_at[i] = o;
    new_at[i] = n;
    if (script[i].second.type != dtl::SES_ADD) ++o;
    if (script[i].second.type != dtl::SES_DELETE) ++n;
  }
  old_at[script.size()] = o;
  new_at[script.size()] = n;
  for (size_t c = 0; c < changes.size();) {
    const size_t first = changes[c] >= kContext ? changes[c] - kContext : 0;
    size_t last_change = changes[c];
    while (c + 1 < changes.size() && changes[c + 1] - last_change <= 2 * kContext + 1)
      last_change = changes[++c];
    ++c;
    const size_t end = std::min(script.size(), last_change + kContext + 1);
    const size_t old_count = old_at[end] - old_at[first];
    const size_t new_count = new_at[end] - new_at[first];
    out += fmt::format("@@ -{} +{} @@\n", hunk_range(old_at[first], old_count),
                       hunk_range(new_at[first], new_count));
    // Within a run of changed lines the old lines come first, as `diff -u` prints them.
    for (size_t i = first; i < end;) {
      if (script[i].second.type == dtl::SES_COMMON) {
        append_line(out, ' ', script[i++].first);
        continue;
      }
      size_t run_end = i;
      while (run_end < end && script[run_end].second.type != dtl::SES_COMMON) ++run_end;
      for (const dtl::edit_t type : {dtl::SES_DELETE, dtl::SES_ADD}) {
        for (size_t j = i; j < run_end; ++j) {
          if (script[j].second.type == type)
            append_line(out, type == dtl::SES_ADD ? '+' : '-', script[j].first);
        }
      }
      i = run_end;
    }
  }
  return out;
}

} // namespace torvane::commands
