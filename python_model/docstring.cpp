/*
 * Turns the source text of a Python string literal into Markdown and supplies the line helpers for
 * it. Text first goes through normalize_literal, so later steps can measure indentation in spaces
 * alone. Docstring::clean then runs a state machine over the lines, which puts fences around
 * doctest and literal blocks, and joins the result. The dedent function stands apart and takes its
 * input as it is, tabs included.
 */
#include "python_model/docstring.h"

#include "python_model/internal/text.h"
#include "python_model/internal/unicode.h"

#include <algorithm>
#include <vector>

namespace torvane {

std::string normalize_literal(std::string_view text) {
  std::string s;
  s.reserve(text.size());
  for (char c : text) {
    if (c == '\r') continue;
    if (c == '\t') {
      s += "    ";
    } else {
      s += c;
    }
  }
  // The view points into s, so s must stay unchanged from here on; cut returns copies.
  std::string_view v = s;
  auto strip = [&](size_t min_len, std::string_view open, std::string_view close) {
    return v.size() >= min_len && v.starts_with(open) && v.ends_with(close);
  };
  auto cut = [&](size_t front, size_t back) {
    return std::string(v.substr(front, v.size() - front - back));
  };
  // Triple quotes are tested before single ones, since """abc""" also passes the one-quote test
  // and would keep two quotes at each end. The minimum lengths stop the two delimiters from
  // sharing characters, so a lone ' comes back unchanged.
  if (strip(6, "\"\"\"", "\"\"\"")) return cut(3, 3);
  if (strip(6, "'''", "'''")) return cut(3, 3);
  if (strip(7, "r\"\"\"", "\"\"\"")) return cut(4, 3);
  if (strip(7, "r'''", "'''")) return cut(4, 3);
  if (strip(2, "'", "'")) return cut(1, 1);
  if (strip(3, "r'", "'")) return cut(2, 1);
  if (strip(2, "\"", "\"")) return cut(1, 1);
  if (strip(3, "r\"", "\"")) return cut(2, 1);
  return s;
}

std::string strip_code_indent(std::string_view line, size_t indent) {
  if (text::is_blank(line)) return std::string();
  size_t n = std::min(indent, text::leading_spaces(line));
  return std::string(line.substr(n));
}

std::optional<size_t> code_fence_opening(std::string_view line) {
  std::string_view rest = unicode::trim_start(line);
  size_t n = 0;
  while (n < rest.size() && rest[n] == '`') ++n;
  if (n < 3) return std::nullopt;
  if (rest.substr(n).find('`') != std::string_view::npos) return std::nullopt;
  return n;
}

std::optional<std::string> dedent_block_preserving_layout(std::string_view input) {
  if (unicode::trim(input).empty()) return std::nullopt;
  auto lines = text::lines(input);
  if (lines.empty()) return std::nullopt;
  // Compared character by character, so a block indented with tabs loses its tabs too.
  const std::optional<std::string_view> common = text::common_indentation(lines);
  const size_t indent = common ? common->size() : 0;
  std::string out;
  out.reserve(input.size() + 1);
  for (auto line : lines) {
    if (!text::is_blank(line)) out += line.substr(std::min(line.size(), indent));
    out += '\n';
  }
  if (!input.ends_with('\n')) out += '\n';
  return out;
}

bool Docstring::has_content_text(std::string_view literal_text) {
  return !unicode::trim(normalize_literal(literal_text)).empty();
}

namespace {

// A state other than None means that an opening fence is already in the output and still needs its
// closing line.
enum class Block : uint8_t { None, Prompt, Literal, Fenced };

bool is_prompt_line(std::string_view line) {
  std::string_view t = unicode::trim_start(line);
  if (t.size() < 3) return false;
  if (t.starts_with(">>>")) return !(t.size() > 3 && t[3] == '>');
  if (t.starts_with("...")) return !(t.size() > 3 && t[3] == '.');
  return false;
}

bool only_backticks(std::string_view s, size_t min_len) {
  return s.size() >= min_len && std::all_of(s.begin(), s.end(), [](char c) { return c == '`'; });
}

std::string text_line(std::string_view line) {
  if (line.empty()) return std::string();
  // Each > goes together with at most one space after it, so ">> b" becomes "b". An indented
  // marker stops the loop at once and keeps its sign.
  while (!line.empty() && line.front() == '>') {
    line.remove_prefix(1);
    if (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  }
  if (line.empty()) return std::string();
  size_t spaces = text::leading_spaces(line);
  if (spaces == 0) return std::string(line);
  std::string out;
  out.reserve(spaces * 6 + line.size());
  for (size_t i = 0; i < spaces; ++i) out += "&nbsp;";
  out += line.substr(spaces);
  return out;
}

} // namespace

std::string Docstring::clean(std::string_view literal_text) {
  const std::string normalized = normalize_literal(literal_text);
  const auto lines = text::lines(normalized);
  if (lines.empty()) return std::string();

  size_t indent = SIZE_MAX;
  // The first line is left out because it follows the opening quotes and does not show the margin.
  // SIZE_MAX survives when no later line has text, and then becomes 0.
  for (size_t i = 1; i < lines.size(); ++i) {
    if (!text::is_blank(lines[i])) indent = std::min(indent, text::leading_spaces(lines[i]));
  }
  if (indent == SIZE_MAX) indent = 0;

  std::vector<std::string> out;
  Block block = Block::None;
  size_t code_indent = 0;
  size_t fence_len = 0;
  size_t literal_anchor = 0;
  bool pending = false;
  size_t pending_anchor = 0;

  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string_view raw = lines[i];
    // r counts the spaces before the dedent and is compared with the anchors; k below counts those
    // left after it and sets how much a code block strips.
    const size_t r = text::leading_spaces(raw);
    std::string line(i == 0 ? raw : raw.substr(std::min(indent, r)));

    bool introducing = false;
    if (block != Block::Fenced) {
      // trimmed is a view into line and must not be read after the clear or erase. Erasing at its
      // last character keeps the blanks behind it.
      std::string_view trimmed = unicode::trim_end(line);
      if (trimmed == "::") {
        line.clear();
        introducing = true;
      } else if (trimmed.ends_with("::")) {
        line.erase(trimmed.size() - 1, 1);
        introducing = true;
      }
      if (introducing) {
        pending = true;
        pending_anchor = r;
      }
    }

    const bool prompt = is_prompt_line(line);
    const size_t k = text::leading_spaces(line);
    const bool blank = text::is_blank(line);

    switch (block) {
    case Block::Prompt:
      if (prompt || blank) {
        out.push_back(strip_code_indent(line, code_indent));
        continue;
      }
      // Output such as 2 after ">>> f(1)" ends the block. The break leaves just the switch, so the
      // same line is then handled below as text or as a new block.
      out.emplace_back("```");
      block = Block::None;
      break;
    case Block::Literal:
      if (blank || r > literal_anchor) {
        out.push_back(strip_code_indent(line, code_indent));
        continue;
      }
      out.emplace_back("```");
      block = Block::None;
      break;
    case Block::Fenced:
      if (only_backticks(unicode::trim(line), fence_len)) {
        out.emplace_back(unicode::trim_start(line));
        block = Block::None;
      } else {
        out.push_back(strip_code_indent(line, code_indent));
      }
      continue;
    case Block::None:
      break;
    }

    if (prompt) {
      block = Block::Prompt;
      code_indent = k;
      out.emplace_back("```python");
      out.push_back(strip_code_indent(line, k));
      pending = false;
      continue;
    }
    std::optional<size_t> fence;
    bool try_fence = true;
    if (pending && !blank) {
      // With a margin of 4, "Example::" at column 4 and code at column 8 open a block with k = 4;
      // a next line at column 10 keeps two spaces.
      if (r > pending_anchor) {
        block = Block::Literal;
        code_indent = k;
        literal_anchor = pending_anchor;
        out.emplace_back("```");
        out.push_back(strip_code_indent(line, k));
        pending = false;
        continue;
      }
      fence = code_fence_opening(line);
      if (!fence) {
        // The line ending in "::" gets here itself, with r equal to its own anchor, so pending has
        // to survive it. A later line no deeper than the anchor cancels the wait.
        if (!introducing) pending = false;
        try_fence = false;
      }
    } else {
      fence = code_fence_opening(line);
    }
    if (try_fence && fence) {
      block = Block::Fenced;
      code_indent = k;
      fence_len = *fence;
      out.emplace_back(unicode::trim_start(line));
      pending = false;
      continue;
    }
    out.push_back(text_line(line));
  }

  switch (block) {
  case Block::Prompt:
  case Block::Literal:
    out.emplace_back("```");
    break;
  case Block::Fenced:
    // Repeats the opening length, as a shorter run would not close the author's fence.
    out.emplace_back(fence_len, '`');
    break;
  case Block::None:
    break;
  }

  std::string result;
  for (size_t i = 0; i < out.size(); ++i) {
    if (i) result += "  \n";
    result += out[i];
  }
  return result;
}

} // namespace torvane
