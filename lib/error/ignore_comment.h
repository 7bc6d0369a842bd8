// Reading, merging and rewriting the checker's own code-specific suppression comment
// ("# torvane: ignore[code, ...]") on one line of text. Plain text operations: no parsing of
// Python and no suppression table. Used by the suppression edit engine (suppress.h) and the
// editor's quick fix that suppresses a diagnostic.
//
// A recognised comment is "#", optional white space, "torvane:", optional white space,
// "ignore", optional white space, "[", any text without "]", "]" (case-sensitive; white space
// is Unicode White_Space). The first such comment at or after the start offset counts;
// whatever surrounds it on the line is left alone.

#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torvane {

// The codes of the first recognised comment in `line` from byte `start` on: the bracket body
// split at ",", pieces trimmed, empty pieces dropped. Nothing when there is no such comment.
std::optional<std::vector<std::string>> parse_ignore_comment_at(std::string_view line,
                                                                size_t start);

// "# torvane: ignore[a, b]" with the codes of both lists, each once, in byte order.
std::string merge_error_codes(std::vector<std::string> existing,
                              const std::vector<std::string> &new_codes);

// `line` with the first recognised comment from `start` on replaced by `comment` (taken
// literally); unchanged when there is none.
std::string replace_ignore_comment_at(std::string_view line, size_t start,
                                      std::string_view comment);

} // namespace torvane
