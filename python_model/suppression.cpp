#include "python_model/suppression.h"

#include "python_model/internal/unicode.h"
#include "util/check.h"

#include <cstring>
#include <fmt/format.h>

namespace torvane {

std::string_view tool_spelling(Tool tool) {
  switch (tool) {
  case Tool::Type:
    return "type";
  case Tool::Torvane:
    return "torvane";
  case Tool::Pyright:
    return "pyright";
  case Tool::Mypy:
    return "mypy";
  case Tool::Ty:
    return "ty";
  case Tool::Vask:
    return "vask";
  case Tool::Zuban:
    return "zuban";
  }
  TORVANE_UNREACHABLE("bad tool");
}

std::string_view tool_debug_name(Tool tool) {
  switch (tool) {
  case Tool::Type:
    return "Type";
  case Tool::Torvane:
    return "Torvane";
  case Tool::Pyright:
    return "Pyright";
  case Tool::Mypy:
    return "Mypy";
  case Tool::Ty:
    return "Ty";
  case Tool::Vask:
    return "Vask";
  case Tool::Zuban:
    return "Zuban";
  }
  TORVANE_UNREACHABLE("bad tool");
}

std::string_view tool_help(Tool tool) {
  switch (tool) {
  case Tool::Type:
    return "Enables `# type: ignore`";
  case Tool::Torvane:
    return "Enables `# torvane: ignore` and `# torvane: ignore-errors`";
  case Tool::Pyright:
    return "Enables `# pyright: ignore`";
  case Tool::Mypy:
    return "Enables `# mypy: ignore-errors`";
  case Tool::Ty:
    return "Enables `# ty: ignore`";
  case Tool::Vask:
    return "Enables `# vask: ignore`, `# vask-ignore`, `# vask-fixme`, and "
           "`# vask-ignore-all-errors`";
  case Tool::Zuban:
    return "Enables `# zuban: ignore`";
  }
  TORVANE_UNREACHABLE("bad tool");
}

template <typename E, size_t N, typename Spell>
static Result<E> from_spelling(std::string_view text, const std::array<E, N> &all, Spell spell) {
  for (E e : all) {
    if (spell(e) == text) return e;
  }
  std::string expected;
  for (size_t i = 0; i < N; ++i) {
    if (i) expected += ", ";
    expected += fmt::format("`{}`", spell(all[i]));
  }
  return Error::format("unknown variant `{}`, expected one of {}", text, expected);
}

Result<Tool> tool_from_str(std::string_view text) {
  return from_spelling(text, kAllTools, tool_spelling);
}

std::string_view unknown_tag_behavior_spelling(TypeIgnoreUnknownTagBehavior b) {
  switch (b) {
  case TypeIgnoreUnknownTagBehavior::NoEffect:
    return "no-effect";
  case TypeIgnoreUnknownTagBehavior::DowngradeToWarning:
    return "downgrade-to-warning";
  case TypeIgnoreUnknownTagBehavior::Suppress:
    return "suppress";
  }
  TORVANE_UNREACHABLE("bad unknown-tag behavior");
}

std::string_view unknown_tag_behavior_debug_name(TypeIgnoreUnknownTagBehavior b) {
  switch (b) {
  case TypeIgnoreUnknownTagBehavior::NoEffect:
    return "NoEffect";
  case TypeIgnoreUnknownTagBehavior::DowngradeToWarning:
    return "DowngradeToWarning";
  case TypeIgnoreUnknownTagBehavior::Suppress:
    return "Suppress";
  }
  TORVANE_UNREACHABLE("bad unknown-tag behavior");
}

std::string_view unknown_tag_behavior_help(TypeIgnoreUnknownTagBehavior b) {
  switch (b) {
  case TypeIgnoreUnknownTagBehavior::NoEffect:
    return "Unknown tags have no effect on Torvane diagnostics";
  case TypeIgnoreUnknownTagBehavior::DowngradeToWarning:
    return "Unknown tags cap Torvane diagnostics on the same line at warning severity";
  case TypeIgnoreUnknownTagBehavior::Suppress:
    return "Unknown tags suppress all Torvane diagnostics on the line";
  }
  TORVANE_UNREACHABLE("bad unknown-tag behavior");
}

Result<TypeIgnoreUnknownTagBehavior> unknown_tag_behavior_from_str(std::string_view text) {
  return from_spelling(text, kAllUnknownTagBehaviors, unknown_tag_behavior_spelling);
}

std::vector<PhysicalLine> physical_line_ranges(std::string_view text) {
  std::vector<PhysicalLine> out;
  const uint32_t n = static_cast<uint32_t>(text.size());
  if (n == 0) return out;
  uint32_t start = 0;
  // Most texts hold no "\r": their lines end at each "\n", found a block at a time.
  if (std::memchr(text.data(), '\r', n) == nullptr) {
    while (const void *found = std::memchr(text.data() + start, '\n', n - start)) {
      const auto end = static_cast<uint32_t>(static_cast<const char *>(found) - text.data());
      out.push_back({start, end, end + 1});
      start = end + 1;
      if (start == n) break;
    }
    if (start < n) out.push_back({start, n, n});
    return out;
  }
  uint32_t i = 0;
  while (i < n) {
    char c = text[i];
    if (c == '\n') {
      out.push_back({start, i, i + 1});
      start = ++i;
    } else if (c == '\r') {
      uint32_t next = (i + 1 < n && text[i + 1] == '\n') ? i + 2 : i + 1;
      out.push_back({start, i, next});
      start = i = next;
    } else {
      ++i;
    }
  }
  if (start < n) out.push_back({start, n, n});
  return out;
}

std::optional<Tool> Lexer::starts_with_tool() {
  std::string_view window = rest_.substr(0, 8);
  size_t colon = window.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  std::string_view word = rest_.substr(0, colon);
  for (Tool tool : kAllTools) {
    if (tool_spelling(tool) == word) {
      rest_.remove_prefix(colon + 1);
      return tool;
    }
  }
  return std::nullopt;
}

bool Lexer::eat(std::string_view word) {
  if (!rest_.starts_with(word)) return false;
  rest_.remove_prefix(word.size());
  return true;
}

bool Lexer::skip_whitespace() {
  size_t before = rest_.size();
  rest_ = unicode::trim_start(rest_);
  return rest_.size() != before;
}

std::vector<std::string> parse_error_codes(std::string_view body) {
  std::vector<std::string> out;
  while (true) {
    size_t comma = body.find(',');
    out.emplace_back(unicode::trim(body.substr(0, comma)));
    if (comma == std::string_view::npos) break;
    body.remove_prefix(comma + 1);
  }
  return out;
}

std::optional<IgnoreErrorsBody> parse_ignore_errors_body(Lexer &lexer) {
  if (!lexer.eat("ignore-errors")) return std::nullopt;
  lexer.skip_whitespace();
  std::string_view rest = lexer.rest();
  if (rest.empty() || rest.front() != '[') return IgnoreErrorsBody{{}, rest};
  size_t close = rest.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  IgnoreErrorsBody body;
  for (auto &code : parse_error_codes(rest.substr(1, close - 1))) {
    if (!code.empty()) body.codes.push_back(std::move(code));
  }
  body.rest = rest.substr(close + 1);
  return body;
}

// A character that would make the keyword the start of a longer word.
static bool continues_word(std::string_view rest) {
  size_t n = 0;
  char32_t c = unicode::decode_front(rest, n);
  return c == '-' || c == '_' || unicode::is_alphabetic(c) || unicode::is_numeric(c);
}

std::optional<ParsedSuppression> parse_suppression_segment(std::string_view segment) {
  TORVANE_DCHECK(!segment.empty() && segment.front() == '#', "a segment starts at its #");
  Lexer lexer(segment.substr(1));
  lexer.skip_whitespace();
  Tool tool;
  if (auto t = lexer.starts_with_tool()) {
    tool = *t;
    lexer.skip_whitespace();
    if (!lexer.eat("ignore")) return std::nullopt;
  } else if (lexer.eat("vask-ignore") || lexer.eat("vask-fixme")) {
    tool = Tool::Vask;
  } else {
    return std::nullopt;
  }
  bool spaced = lexer.skip_whitespace();
  std::string_view rest = lexer.rest();
  if (rest.empty()) return ParsedSuppression{tool, {}};
  if (rest.front() == '[') {
    std::string_view body = rest.substr(1);
    return ParsedSuppression{tool, parse_error_codes(body.substr(0, body.find(']')))};
  }
  if (!spaced && continues_word(rest)) return std::nullopt;
  return ParsedSuppression{tool, {}};
}

} // namespace torvane
