// Type comments: the `# type: T` comments older code writes where annotations would stand
// today (after an assignment, a `for` or `with` header, a parameter, or a function header,
// where the comment spells a signature `(A, *B, **C) -> R`). This file reads a comment's type
// text and what it spells; deciding which statement or parameter a comment belongs to is the
// binder's. Every parse here is in place: ranges are offsets into the module's text, so a
// name inside a comment has its true position.

#pragma once

#include "python_parser/parser.h"
#include "python_parser/text_size.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace torvane {

// The type text of a comment that annotates: `#`, blanks, `type:`, blanks, then the text up to
// a later `#` outside quotes (a comment after the type) or the end, trailing blanks dropped.
// Nothing for any other comment, for an empty text, and for `# type: ignore` suppressions
// (`ignore` not followed by a letter, digit or `_`, as Python's tokenizer decides).
std::optional<py::TextRange> type_comment_text(std::string_view contents, py::TextRange comment);

// A mistake in a type comment, at its place in the file.
struct TypeCommentError {
  std::string message;
  py::TextRange range;
};

// One argument type of a signature comment; `stars` is 1 for `*T` and 2 for `**T` (the range
// is the type's, past the stars).
struct TypeCommentArgument {
  py::TextRange range;
  uint8_t stars = 0;
};

// A function signature comment: `(A, B) -> R`, or `(...) -> R`, which leaves the arguments
// unannotated.
struct TypeCommentSignature {
  std::vector<TypeCommentArgument> arguments;
  bool ellipsis = false;
  py::TextRange returns;
};

// Whether the text spells a signature: `(`, the argument list, `)`, then `->`.
bool is_type_comment_signature(std::string_view contents, py::TextRange text);

// The parts of a signature-shaped text, without checking that each part parses; nothing when
// the text is not shaped as a signature (see `is_type_comment_signature`).
std::optional<TypeCommentSignature> split_type_comment_signature(std::string_view contents,
                                                                 py::TextRange text);

// The signature the text spells, each type checked to parse; the first mistake otherwise.
std::variant<TypeCommentSignature, TypeCommentError>
parse_type_comment_signature(std::string_view contents, py::TextRange text);

// The type expression of a variable's comment (`int`, `int, str`, `(int, str)`: the last two
// are tuples, one type per target); the syntax error otherwise.
std::variant<py::ParsedExpression, TypeCommentError>
parse_type_comment_type(std::string_view contents, py::TextRange text);

// Every type expression the text spells, in order: the one type of a variable's comment, or
// each argument type and then the return type of a signature. Parts that do not parse are
// left out. `f` is called with each `const py::Expr &` (alive only during the call).
template <class F>
void for_each_type_comment_expression(std::string_view contents, py::TextRange text, F &&f);

// One type of a comment, parsed in place.
py::ExpressionParseResult parse_type_comment_part(std::string_view contents, py::TextRange range);

// ---- Implementation

template <class F>
void for_each_type_comment_expression(std::string_view contents, py::TextRange text, F &&f) {
  std::optional<TypeCommentSignature> s = split_type_comment_signature(contents, text);
  if (!s) {
    py::ExpressionParseResult parsed = parse_type_comment_part(contents, text);
    if (parsed.ok()) f(static_cast<const py::Expr &>(parsed.value().expr));
    return;
  }
  for (const TypeCommentArgument &a : s->arguments) {
    py::ExpressionParseResult parsed = parse_type_comment_part(contents, a.range);
    if (parsed.ok()) f(static_cast<const py::Expr &>(parsed.value().expr));
  }
  py::ExpressionParseResult parsed = parse_type_comment_part(contents, s->returns);
  if (parsed.ok()) f(static_cast<const py::Expr &>(parsed.value().expr));
}

} // namespace torvane
