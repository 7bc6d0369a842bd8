/*
 * Finds the type text inside a `# type:` comment and, for a function's comment, cuts it into
 * argument and return ranges. The search works on bytes, but the cut works on tokens, so commas
 * and brackets inside strings don't mislead it. The range found first is passed on to the split or
 * to a parse; the checking signature parser runs the split and then parses each range it gave. No
 * state is kept between calls, and the ranges handed out are offsets into the whole `contents`.
 */
#include "python_model/type_comment.h"

#include "python_parser/lexer.h"

#include <fmt/format.h>

namespace torvane {

namespace {

bool is_comment_blank(char c) { return c == ' ' || c == '\t' || c == '\f'; }

// What Python's tokenizer takes for a possible identifier byte after `ignore`.
bool continues_ignore_word(char c) {
  // Plain `char` may be signed, and a byte of a non-ASCII character would then be negative and
  // fail `u >= 128`.
  const auto u = static_cast<unsigned char>(c);
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         u >= 128;
}

// With layout tokens dropped, the split can take `tokens[0]` and `tokens.back()` as real parts of
// the type, so a return range doesn't end on the end-of-file token.
bool skipped_in_type(py::TokenKind k) {
  switch (k) {
  case py::TokenKind::Comment:
  case py::TokenKind::Newline:
  case py::TokenKind::NonLogicalNewline:
  case py::TokenKind::Indent:
  case py::TokenKind::Dedent:
  case py::TokenKind::EndOfFile:
    return true;
  default:
    return false;
  }
}

bool opens_bracket(py::TokenKind k) {
  return k == py::TokenKind::Lpar || k == py::TokenKind::Lsqb || k == py::TokenKind::Lbrace;
}
bool closes_bracket(py::TokenKind k) {
  return k == py::TokenKind::Rpar || k == py::TokenKind::Rsqb || k == py::TokenKind::Rbrace;
}

// The significant tokens of the text, with file offsets.
std::vector<py::Token> significant_tokens(std::string_view contents, py::TextRange text) {
  std::vector<py::Token> out;
  for (py::Token t : py::tokenize(contents.substr(text.start, text.length()), py::Mode::Module)) {
    if (skipped_in_type(t.kind)) continue;
    // The slice is tokenized from offset 0: a token at 1..4 in a text that starts at 19 becomes
    // 20..23.
    t.range = py::TextRange{t.range.start + text.start, t.range.end + text.start};
    out.push_back(t);
  }
  return out;
}

} // namespace

std::optional<py::TextRange> type_comment_text(std::string_view contents, py::TextRange comment) {
  // An empty range must be turned away here, since `front()` needs at least one byte.
  if (comment.end > contents.size() || comment.start >= comment.end) return std::nullopt;
  std::string_view c = contents.substr(comment.start, comment.length());
  if (c.front() != '#') return std::nullopt;
  size_t i = 1;
  while (i < c.size() && is_comment_blank(c[i])) ++i;
  if (c.substr(i, 5) != "type:") return std::nullopt;
  i += 5;
  while (i < c.size() && is_comment_blank(c[i])) ++i;
  // The end test comes first, so `c[i + 6]` is read only where it exists. `ignore[misc]` is
  // dropped here, while `ignored` goes on as a type.
  if (c.substr(i, 6) == "ignore" && (i + 6 == c.size() || !continues_ignore_word(c[i + 6]))) {
    return std::nullopt;
  }
  // A later `#` outside quotes starts another comment (`# type: int  # noqa`).
  size_t end = i;
  // The quote character now open, or 0 outside a string; this is how `Literal['#']` keeps its `#`.
  char quote = 0;
  for (; end < c.size(); ++end) {
    const char ch = c[end];
    if (quote != 0) {
      if (ch == '\\') {
        ++end;
      } else if (ch == quote) {
        quote = 0;
      }
    } else if (ch == '\'' || ch == '"') {
      quote = ch;
    } else if (ch == '#') {
      break;
    }
  }
  // A backslash as the last byte leaves `end` at size + 1, which has to be pulled back before
  // `c[end - 1]` is read.
  end = std::min(end, c.size());
  while (end > i && (is_comment_blank(c[end - 1]) || c[end - 1] == '\r')) --end;
  if (end == i) return std::nullopt;
  // For `x = 1  # type: int` the comment starts at 7 and `i` and `end` are 8 and 11, giving
  // 15..18.
  return py::TextRange{comment.start + static_cast<uint32_t>(i),
                       comment.start + static_cast<uint32_t>(end)};
}

std::optional<TypeCommentSignature> split_type_comment_signature(std::string_view contents,
                                                                 py::TextRange text) {
  if (text.end > contents.size() || text.start >= text.end || contents[text.start] != '(') {
    return std::nullopt;
  }
  const std::vector<py::Token> tokens = significant_tokens(contents, text);
  if (tokens.empty() || tokens[0].kind != py::TokenKind::Lpar) return std::nullopt;
  // The argument list: the tokens between the first `(` and its `)`, split at its own commas.
  std::vector<std::pair<size_t, size_t>> parts;
  // The three bracket kinds share one count, so the comma in `(Tuple[int, str])` is met at depth 2
  // and doesn't split.
  size_t depth = 0;
  size_t part_start = 1;
  // 0 can stand for "not found" because token 0 is the opening parenthesis.
  size_t close = 0;
  // `(int, str) -> bool` has tokens 0 to 6: the comma at 2 gives part 1..2, the `)` at 4 gives
  // part 3..4 and sets `close`, and the return type starts at 6.
  for (size_t i = 0; i < tokens.size() && close == 0; ++i) {
    const py::TokenKind k = tokens[i].kind;
    if (opens_bracket(k)) {
      ++depth;
    } else if (closes_bracket(k)) {
      if (depth == 0) return std::nullopt;
      if (--depth == 0) {
        parts.emplace_back(part_start, i);
        close = i;
      }
    } else if (k == py::TokenKind::Comma && depth == 1) {
      parts.emplace_back(part_start, i);
      part_start = i + 1;
    }
  }
  if (close == 0 || close + 1 >= tokens.size() || tokens[close + 1].kind != py::TokenKind::Rarrow) {
    return std::nullopt;
  }
  TypeCommentSignature out;
  // `()` yields the single empty part 1..1 and means no arguments, whereas `(int, )` yields two
  // parts and keeps the empty one.
  const bool no_arguments = parts.size() == 1 && parts[0].first == parts[0].second;
  if (parts.size() == 1 && parts[0].second == parts[0].first + 1 &&
      tokens[parts[0].first].kind == py::TokenKind::Ellipsis) {
    out.ellipsis = true;
  } else if (!no_arguments) {
    // The pairs are copies, so stepping past a star leaves `parts` unchanged. `last` indexes a
    // comma or the closing parenthesis, so `tokens[last]` exists even for an empty part.
    for (auto [first, last] : parts) {
      TypeCommentArgument a;
      if (first < last && tokens[first].kind == py::TokenKind::Star) {
        a.stars = 1;
        ++first;
      } else if (first < last && tokens[first].kind == py::TokenKind::DoubleStar) {
        a.stars = 2;
        ++first;
      }
      // An empty part (`(int, )`, `(*)`) stands where its type would.
      a.range = first < last ? py::TextRange{tokens[first].range.start, tokens[last - 1].range.end}
                             : py::TextRange::empty_at(tokens[last].range.start);
      out.arguments.push_back(a);
    }
  }
  const size_t ret = close + 2;
  out.returns = ret < tokens.size()
                    ? py::TextRange{tokens[ret].range.start, tokens.back().range.end}
                    : py::TextRange::empty_at(tokens[close + 1].range.end);
  return out;
}

bool is_type_comment_signature(std::string_view contents, py::TextRange text) {
  return split_type_comment_signature(contents, text).has_value();
}

// `contents` is cut at the end of the range but not at its start: the parser can't read past the
// type, and its offsets still count from the start of the file.
py::ExpressionParseResult parse_type_comment_part(std::string_view contents, py::TextRange range) {
  return py::parse_expression_range(contents.substr(0, range.end), range, py::ExprMode::Expression);
}

std::variant<TypeCommentSignature, TypeCommentError>
parse_type_comment_signature(std::string_view contents, py::TextRange text) {
  // An empty range gets its own message before the parser is asked.
  auto check = [&](py::TextRange range) -> std::optional<TypeCommentError> {
    if (range.start == range.end) return TypeCommentError{"Expected a type in type comment", range};
    py::ExpressionParseResult parsed = parse_type_comment_part(contents, range);
    if (parsed.ok()) return std::nullopt;
    return TypeCommentError{fmt::format("Syntax error in type comment: {}", parsed.error().message),
                            parsed.error().range};
  };
  std::optional<TypeCommentSignature> s = split_type_comment_signature(contents, text);
  if (!s) {
    // A text that is no expression either is reported where it breaks (an unclosed bracket).
    if (std::optional<TypeCommentError> e = check(text)) return std::move(*e);
    return TypeCommentError{"Expected a signature `(...) -> T` in the type comment of a function",
                            text};
  }
  // Arguments go first and the return type last, so the mistake reported is the first in reading
  // order. After `(...)` the list is empty and only the return type is checked.
  for (const TypeCommentArgument &a : s->arguments) {
    if (std::optional<TypeCommentError> e = check(a.range)) return std::move(*e);
  }
  if (std::optional<TypeCommentError> e = check(s->returns)) return std::move(*e);
  return std::move(*s);
}

std::variant<py::ParsedExpression, TypeCommentError>
parse_type_comment_type(std::string_view contents, py::TextRange text) {
  py::ExpressionParseResult parsed = parse_type_comment_part(contents, text);
  if (!parsed.ok()) {
    return TypeCommentError{fmt::format("Syntax error in type comment: {}", parsed.error().message),
                            parsed.error().range};
  }
  return std::move(parsed.value());
}

} // namespace torvane
