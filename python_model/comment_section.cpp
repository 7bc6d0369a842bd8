/*
 * Collects comment headings such as "# Setup ----" from a module's text, with title, level and
 * position. Each line is matched on its own, and its index looks up the start offset in the given
 * table, so text and table must belong together.
 */
#include "python_model/comment_section.h"

#include "python_model/internal/text.h"
#include "python_model/internal/unicode.h"
#include "util/check.h"

#include <re2/re2.h>

namespace torvane {

// `\s` spelled out as Unicode White_Space; RE2's own `\s` is ASCII only.
#define TORVANE_WS                                                                                 \
  "[\\t\\n\\x{0B}\\f\\r \\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}"     \
  "\\x{205F}\\x{3000}]"

static const RE2 &comment_section_regex() {
  static const RE2 *re = [] {
    // The title group is lazy, but the match must reach the line end: in "# a ---- ----" the title
    // becomes "a ----".
    auto *r = new RE2("^(#+)" TORVANE_WS "+(.+?)" TORVANE_WS "+([-#=]{4,})" TORVANE_WS "*$");
    if (!r->ok()) TORVANE_FATAL("Invalid regex pattern");
    return r;
  }();
  return *re;
}

#undef TORVANE_WS

std::vector<CommentSection> CommentSection::extract_from_module(const Module &module) {
  const auto &starts = module.lined_buffer().line_index().line_starts();
  return extract_from_text(module.contents(), starts);
}

std::vector<CommentSection>
CommentSection::extract_from_text(std::string_view text, std::span<const uint32_t> line_starts) {
  std::vector<CommentSection> out;
  const auto lines = text::lines(text);
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    // Cheap test before the regex, which needs # in the first column.
    if (line.empty() || line.front() != '#') continue;
    re2::StringPiece hashes;
    re2::StringPiece title;
    if (!RE2::FullMatch(re2::StringPiece(line.data(), line.size()), comment_section_regex(),
                        &hashes, &title)) {
      continue;
    }
    if (line.size() > UINT32_MAX) continue;
    // A line with no entry in the table is placed at the end of the text.
    uint64_t start = i < line_starts.size() ? line_starts[i] : text.size();
    uint64_t end = start + line.size();
    // Checked in 64 bits before the casts below, which would wrap.
    if (end > UINT32_MAX) continue;
    out.push_back(
        CommentSection{std::string(unicode::trim(std::string_view(title.data(), title.size()))),
                       static_cast<uint32_t>(hashes.size()), static_cast<uint32_t>(start),
                       static_cast<uint32_t>(end), static_cast<uint32_t>(i)});
  }
  return out;
}

} // namespace torvane
