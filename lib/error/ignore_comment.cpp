/*
 * One search yields the byte offsets of a suppression comment, and both the reader and the
 * rewriter build on it, so they agree on which comment counts. Each first cuts the line at
 * `start`, so the offsets are relative to that tail, not to the line. Merging scans nothing: it
 * formats a fresh comment from two code lists, which can then serve as the rewriter's replacement
 * text.
 */
#include "lib/error/ignore_comment.h"

#include "lib/error/internal/text.h"

#include <algorithm>
#include <fmt/format.h>

namespace torvane {

namespace {

using error_internal::is_unicode_space_at;

// The result can equal `text.size()`, where `substr` still gives an empty view, so callers compare
// without a bounds check.
size_t skip_space(std::string_view text, size_t i) {
  size_t len = 1;
  while (i < text.size() && is_unicode_space_at(text, i, len)) i += len;
  return i;
}

// Byte offsets: "# torvane: ignore[x]" gives start 0, body_start 18, body_end 19, end 20.
struct CommentMatch {
  size_t start;      // the "#"
  size_t end;        // after the "]"
  size_t body_start; // after the "["
  size_t body_end;   // the "]"
};

// The first recognised comment in `text`.
std::optional<CommentMatch> find_comment(std::string_view text) {
  // A failed candidate resumes just past its own "#", so "# see # torvane: ignore[x]" still
  // matches at the second one.
  for (size_t hash = text.find('#'); hash != std::string_view::npos;
       hash = text.find('#', hash + 1)) {
    size_t i = skip_space(text, hash + 1);
    if (text.substr(i, 8) != "torvane:") continue;
    i = skip_space(text, i + 8);
    if (text.substr(i, 6) != "ignore") continue;
    i = skip_space(text, i + 6);
    if (i >= text.size() || text[i] != '[') continue;
    size_t close = text.find(']', i + 1);
    if (close == std::string_view::npos) continue;
    return CommentMatch{hash, close + 1, i + 1, close};
  }
  return std::nullopt;
}

} // namespace

std::optional<std::vector<std::string>> parse_ignore_comment_at(std::string_view line,
                                                                size_t start) {
  // Clamped because `substr` throws when the offset lies beyond the end.
  std::string_view tail = line.substr(std::min(start, line.size()));
  auto m = find_comment(tail);
  if (!m) return std::nullopt;
  std::vector<std::string> codes;
  std::string_view body = tail.substr(m->body_start, m->body_end - m->body_start);
  size_t pos = 0;
  while (true) {
    size_t comma = body.find(',', pos);
    std::string_view piece = error_internal::trim(
        body.substr(pos, comma == std::string_view::npos ? comma : comma - pos));
    if (!piece.empty()) codes.emplace_back(piece);
    // Tested after the piece is stored, so the text behind the last comma is kept too.
    if (comma == std::string_view::npos) break;
    pos = comma + 1;
  }
  return codes;
}

std::string merge_error_codes(std::vector<std::string> existing,
                              const std::vector<std::string> &new_codes) {
  std::vector<std::string> all = std::move(existing);
  all.insert(all.end(), new_codes.begin(), new_codes.end());
  std::sort(all.begin(), all.end());
  // `unique` drops only adjacent repeats, hence the sort before it.
  all.erase(std::unique(all.begin(), all.end()), all.end());
  return fmt::format("# torvane: ignore[{}]", fmt::join(all, ", "));
}

std::string replace_ignore_comment_at(std::string_view line, size_t start,
                                      std::string_view comment) {
  start = std::min(start, line.size());
  std::string_view tail = line.substr(start);
  auto m = find_comment(tail);
  if (!m) return std::string(line);
  // `m->start` counts from the tail, so `start` is added back to index the whole line.
  std::string out(line.substr(0, start + m->start));
  out += comment;
  out += tail.substr(m->end);
  return out;
}

} // namespace torvane
