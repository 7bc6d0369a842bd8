/*
 * Builds the per-line suppression table of a module and answers questions about it. Construction
 * is a chain: the text is tokenized, the comment tokens are located and tied to physical lines,
 * and each comment is cut at its "#"s into segments that are placed on the line they apply to.
 * Queries then combine the effects of a line's suppressions, limited to the enabled tools. Each
 * suppression also keeps offsets relative to the line it was written on, from which an edit of the
 * source is computed later, so that edit needs a buffer with the same text.
 */
#include "python_model/ignore.h"

#include "ordered_containers/debug.h"
#include "python_model/internal/text.h"
#include "python_model/internal/unicode.h"
#include "python_parser/lexer.h"
#include "util/check.h"

#include <algorithm>
#include <cstring>

namespace torvane {

std::string Comment::debug() const {
  return fmt::format("Comment {{ range: {}..{}, offset: {} }}", range.start, range.end, offset);
}

std::string SuppressionEdit::debug() const {
  return fmt::format("SuppressionEdit {{ tool: {}, range: {}..{}, expected: {}, replacement: {} }}",
                     tool_debug_name(tool), range.start, range.end, debug_quoted(expected),
                     debug_quoted(replacement));
}

std::string Suppression::debug() const {
  std::string codes;
  for (size_t i = 0; i < kind.size(); ++i) {
    if (i) codes += ", ";
    codes += debug_quoted(kind[i]);
  }
  return fmt::format("Suppression {{ tool: {}, kind: [{}], comment_line: {}, comment_offset: {}, "
                     "comment_end_offset: {} }}",
                     tool_debug_name(tool), codes, comment_line.debug(), comment_offset,
                     comment_end_offset);
}

std::string Ignore::debug() const {
  std::string out = "Ignore { ignores: {";
  bool first = true;
  for (const auto &entry : ignores_) {
    out += first ? "" : ", ";
    first = false;
    out += entry.key.debug() + ": [";
    for (size_t i = 0; i < entry.value.size(); ++i) {
      if (i) out += ", ";
      out += entry.value[i].debug();
    }
    out += "]";
  }
  out += "}, comments: {";
  first = true;
  for (const auto &entry : comments_) {
    out += first ? "" : ", ";
    first = false;
    out += entry.key.debug() + ": " + entry.value.debug();
  }
  out += "} }";
  return out;
}

SmallSet<Tool> all_tools() {
  SmallSet<Tool> out;
  for (Tool t : kAllTools) out.insert(t);
  return out;
}

// Code prefix that names one of this program's own error kinds inside "# type: ignore[...]".
static constexpr std::string_view kOwnCodePrefix = "torvane:";

// Decides by tool, then by codes. For "# type: ignore[torvane:a, arg-type]" the code "a" gives
// Suppress through its prefixed entry, while "b" matches nothing and falls to the unknown-tag
// behaviour because of "arg-type". With "[torvane:a]" alone, "b" gives NoEffect whatever the
// behaviour is.
SuppressionEffect Suppression::effect(std::string_view code,
                                      TypeIgnoreUnknownTagBehavior behavior) const {
  switch (tool) {
  case Tool::Torvane:
    if (kind.empty()) return SuppressionEffect::Suppress;
    return std::find(kind.begin(), kind.end(), code) != kind.end() ? SuppressionEffect::Suppress
                                                                   : SuppressionEffect::NoEffect;
  case Tool::Type: {
    if (kind.empty()) return SuppressionEffect::Suppress;
    bool unknown_tag = false;
    for (const auto &k : kind) {
      std::string_view v = k;
      // A foreign tag is only remembered here, not acted on, because a later entry may still name
      // the code exactly and that match must win.
      if (!v.starts_with(kOwnCodePrefix)) {
        unknown_tag = true;
      } else if (v.substr(kOwnCodePrefix.size()) == code) {
        return SuppressionEffect::Suppress;
      }
    }
    return unknown_tag ? to_effect(behavior) : SuppressionEffect::NoEffect;
  }
  // For these tools the bracketed codes are not compared with the error's code: any suppression of
  // theirs counts as a blanket one.
  case Tool::Pyright:
  case Tool::Mypy:
  case Tool::Ty:
  case Tool::Vask:
  case Tool::Zuban:
    return SuppressionEffect::Suppress;
  }
  TORVANE_UNREACHABLE("bad tool");
}

// In UTF-8 a continuation byte has the form 10xxxxxx, so any other byte starts a character. The
// end of the text is tested first, as there is no byte to read there; the offset must not exceed
// the size.
static bool on_char_boundary(std::string_view text, size_t offset) {
  return offset == text.size() || (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80;
}

SuppressionEdit Suppression::removal_edit(const LinedBuffer &buffer,
                                          const SmallSet<std::string> *drop) const {
  std::string_view line = buffer.content_in_line_range(comment_line, comment_line);
  // The order of the tests matters: the two comparisons bound both offsets by the line's size
  // before the boundary checks index into the line.
  if (comment_offset > comment_end_offset || comment_end_offset > line.size() ||
      !on_char_boundary(line, comment_offset) || !on_char_boundary(line, comment_end_offset)) {
    TORVANE_FATAL("suppression offsets must be within its source line");
  }
  std::string_view segment = line.substr(comment_offset, comment_end_offset - comment_offset);
  std::string replacement;
  if (drop != nullptr) {
    size_t open = segment.find('[');
    if (open == std::string_view::npos) {
      TORVANE_FATAL("a code-specific suppression must contain an opening bracket");
    }
    size_t body_start = open + 1;
    // Without a closing bracket the list runs to the last non-blank character, so in "ignore[a, b
    // " the two trailing spaces stay outside the body and survive the edit.
    size_t close = segment.find(']', body_start);
    size_t body_end = close != std::string_view::npos
                          ? close
                          : std::max(body_start, unicode::trim_end(segment).size());
    std::string_view body = segment.substr(body_start, body_end - body_start);
    // One separator serves the whole rewritten list, and a single ", " anywhere selects it: "a,b,
    // c" without "b" becomes "a, c", while "a,b,c" becomes "a,c".
    std::string_view sep = body.find(", ") != std::string_view::npos ? ", " : ",";
    std::vector<std::string_view> kept;
    size_t start = 0;
    while (true) {
      size_t comma = body.find(',', start);
      // For the last piece, comma is npos and the subtraction gives a huge length, which substr
      // cuts down to the rest of the body.
      std::string_view piece = unicode::trim(body.substr(start, comma - start));
      // Empty pieces vanish as well, so "a,,b" without "b" leaves "a". A code in the drop set that
      // the list lacks has no effect.
      if (!piece.empty() && !drop->contains(piece)) kept.push_back(piece);
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
    // Empty brackets would read as a blanket suppression and silence more than before. A caller
    // that wants every code gone passes a null drop set instead.
    if (kept.empty()) TORVANE_FATAL("a partial suppression edit must retain at least one code");
    replacement = std::string(segment.substr(0, body_start));
    for (size_t i = 0; i < kept.size(); ++i) {
      if (i) replacement += sep;
      replacement += kept[i];
    }
    // Puts back the closing bracket and whatever follows it in the segment, such as the space
    // before the next "#".
    replacement += segment.substr(body_end);
  }
  if (comment_offset > UINT32_MAX) TORVANE_FATAL("suppression offset must fit in u32");
  // The stored offsets count from the line's start, whereas the edit's range counts from the start
  // of the text.
  const uint32_t line_start = buffer.line_start(comment_line);
  return SuppressionEdit{tool,
                         py::TextRange{line_start + static_cast<uint32_t>(comment_offset),
                                       line_start + static_cast<uint32_t>(comment_end_offset)},
                         std::string(segment), std::move(replacement)};
}

std::optional<size_t> Ignore::comment_start(LineNumber line) const {
  if (const Comment *c = comments_.get(line)) return c->offset;
  return std::nullopt;
}

// Taking the maximum depends on the declaration order of SuppressionEffect, from the weakest
// effect to the strongest: a downgrade beside a full suppression yields Suppress.
SuppressionEffect Ignore::suppression_effect(LineNumber line, std::string_view code,
                                             const SmallSet<Tool> &enabled,
                                             TypeIgnoreUnknownTagBehavior behavior) const {
  SuppressionEffect best = SuppressionEffect::NoEffect;
  const auto *list = ignores_.get(line);
  if (list == nullptr) return best;
  for (const auto &s : *list) {
    if (enabled.contains(s.tool)) best = std::max(best, s.effect(code, behavior));
  }
  return best;
}

bool Ignore::is_ignored_by_suppression_line(LineNumber line, LineNumber first, LineNumber last,
                                            std::string_view code,
                                            const SmallSet<Tool> &enabled) const {
  if (line < first || line > last) return false;
  const auto *list = ignores_.get(line);
  if (list == nullptr) return false;
  return std::any_of(list->begin(), list->end(), [&](const Suppression &s) {
    return enabled.contains(s.tool) &&
           s.effect(code, TypeIgnoreUnknownTagBehavior::Suppress) == SuppressionEffect::Suppress;
  });
}

// Creates the line's list on first use. Callers pass non-empty items, so a line without
// suppressions has no entry at all, and lookups can take a null result to mean none.
static void append_to(SmallMap<LineNumber, std::vector<Suppression>> &map, LineNumber line,
                      std::vector<Suppression> &&items) {
  auto entry = map.entry(line);
  auto &list = entry.or_insert({});
  for (auto &s : items) list.push_back(std::move(s));
}

Ignore Ignore::parse(std::string_view text, const LineIndex &lines,
                     SmallMap<LineNumber, Comment> comments) {
  Ignore table;
  std::vector<Suppression> carry;
  // Only lines with a comment hold suppressions, so only they are visited (in ascending order,
  // as the comments were collected). What own-line comments carry lands on the first line
  // after them that is not one: a line without a comment or with code before its comment.
  std::optional<uint32_t> previous;
  for (const auto &[number, comment] : comments) {
    const uint32_t i = number.to_zero_indexed();
    if (!carry.empty() && previous && *previous + 1 < i) {
      append_to(table.ignores_, LineNumber::from_zero_indexed(*previous + 1),
                std::exchange(carry, {}));
    }
    previous = i;
    const TextSize start = lines.line_starts()[i];
    std::string_view content = text.substr(start, lines.line_content_end(text, i + 1) - start);
    // Blank before the comment: trimming the start alone tells.
    const bool own_line = unicode::trim_start(content.substr(0, comment.offset)).empty();
    // Runs before this line's own suppressions are appended, so carried ones come first in its
    // list.
    if (!carry.empty() && !own_line) append_to(table.ignores_, number, std::exchange(carry, {}));
    std::vector<Suppression> found;
    size_t o = comment.offset;
    while (o < content.size()) {
      // The search starts one past the current "#"; from o itself it would find the same one again
      // and the loop would not advance. A segment therefore includes the blanks before the next
      // "#".
      size_t e = content.find('#', o + 1);
      if (e == std::string_view::npos) e = content.size();
      if (auto parsed = parse_suppression_segment(content.substr(o, e - o))) {
        found.push_back(Suppression{parsed->tool, std::move(parsed->codes), number, o, e});
      }
      o = e;
    }
    if (own_line) {
      for (auto &s : found) carry.push_back(std::move(s));
    } else if (!found.empty()) {
      append_to(table.ignores_, number, std::move(found));
    }
  }
  // Own-line comments at the end of the text have no later line to meet, so the target may lie one
  // past the last line. The carry is filled only inside the loop, so previous is set here.
  if (!carry.empty()) {
    append_to(table.ignores_, LineNumber::from_zero_indexed(*previous + 1), std::move(carry));
  }
  // Moved only now, because the loop above still reads the map.
  table.comments_ = std::move(comments);
  return table;
}

Ignore Ignore::from_tokens(std::string_view text, std::span<const py::Token> tokens) {
  return from_tokens(text, LineIndex(text), tokens);
}

Ignore Ignore::from_tokens(std::string_view text, const LineIndex &lines,
                           std::span<const py::Token> tokens) {
  // The physical lines: a text that ends in a line break has no line after it.
  const std::vector<TextSize> &starts = lines.line_starts();
  // For "a\n" the starts are 0 and 2 and the size is 2, so the last start is not counted and one
  // line remains.
  const size_t count = starts.size() - (starts.back() == text.size() ? 1 : 0);
  SmallMap<LineNumber, Comment> comments;
  // A comment token starts at a "#", and the tokens are sorted by start and do not overlap. So
  // the comments are found from the text's "#"s, each looked up among the tokens by a binary
  // search, instead of by a walk over every token: most tokens are not comments, and a "#"
  // in any other token (a string, an escape command) sends the search past that token.
  size_t index = 0;
  size_t first = 0; // no token before it starts after the last "#" looked up
  size_t at = 0;
  while (at < text.size()) {
    const void *hit = std::memchr(text.data() + at, '#', text.size() - at);
    if (hit == nullptr) break;
    const auto hash = static_cast<TextSize>(static_cast<const char *>(hit) - text.data());
    at = hash + 1;
    // Finds the first token that starts after the "#". The token that starts at it or contains it,
    // if there is one, is therefore directly before this position.
    auto after =
        std::upper_bound(tokens.begin() + static_cast<ptrdiff_t>(first), tokens.end(), hash,
                         [](TextSize h, const py::Token &t) { return h < t.range.start; });
    first = static_cast<size_t>(after - tokens.begin());
    // The comment among the tokens that start at the "#" (empty ones may start there too).
    const py::Token *found = nullptr;
    for (auto k = after; k != tokens.begin() && (k - 1)->range.start == hash; --k) {
      if ((k - 1)->kind == py::TokenKind::Comment) {
        found = &*(k - 1);
        break;
      }
    }
    // Taking the maximum below keeps the scan moving forward when the preceding token ended before
    // this "#". Otherwise the scan resumes at the token's end, skipping the other "#"s of a string
    // in one step.
    if (found == nullptr) {
      // The "#" lies inside the last token that starts at or before it, if any.
      if (after != tokens.begin()) at = std::max<size_t>(at, (after - 1)->range.end);
      continue;
    }
    const py::Token &token = *found;
    // Skips the rest of the comment, so the second "#" of "# a # b" is not looked up; splitting
    // into segments is left to parse.
    at = std::max<size_t>(at, token.range.end);
    while (index + 1 < count && starts[index + 1] <= token.range.start) ++index;
    TORVANE_CHECK(count != 0, "a comment token in an empty text");
    const LineNumber number = LineNumber::from_zero_indexed(static_cast<uint32_t>(index));
    // In "x = 1  # hi\n# own\n" the second comment starts at 12, as does its line, so its offset
    // is 0; the first starts at 7 on a line starting at 0, giving 7.
    Comment comment{token.range, token.range.start - starts[index]};
    // insert hands back the value it replaced, so a result means the line already had a comment.
    // One entry per line is what parse builds on.
    if (comments.insert(number, comment).has_value()) {
      TORVANE_FATAL("the Python lexer must emit at most one comment token per physical line");
    }
  }
  return parse(text, lines, std::move(comments));
}

Ignore Ignore::new_(std::string_view text, py::Mode mode) {
  auto tokens = py::tokenize(text, mode);
  return from_tokens(text, tokens);
}

} // namespace torvane
