// Entry points of the parser. A module parse never fails: it returns the tree, the token
// list, the syntax errors and the unsupported-syntax errors (constructs newer than the target
// version), each list ordered by position. A single-expression parse returns the expression
// or its first syntax error; the newest grammar applies there.
//
// The parser is reentrant: any number of threads may parse at once.

#pragma once

#include "python_parser/arena.h"
#include "python_parser/ast.h"
#include "python_parser/parse_error.h"
#include "python_parser/token.h"

#include <string_view>
#include <variant>
#include <vector>

namespace torvane::py {

// The deepest tree a parse returns: no path from a statement of the module (or from the parsed
// expression) down to a leaf passes through more than this many statement, expression,
// pattern, type-parameter or string-part handles, counting the i-th `elif`/`else` clause of an
// `if` as nested i levels deep (as the chain reads). Deeper input gets a "too deeply nested"
// syntax error and a placeholder in place of the deeper part. Walks may recurse once per level
// within this budget (see README.md).
inline constexpr uint32_t kMaxTreeDepth = 2000;

struct ParseOptions {
  Mode mode = Mode::Module;
  SourceType source = SourceType::Python;
  PyVersion target = PyVersion::latest();
};

// A parsed module. The arena owns every node of `module`; keep them together.
struct Parsed {
  Arena arena;
  ModModule module;
  std::vector<Token> tokens;
  std::vector<ParseError> syntax_errors;
  std::vector<UnsupportedSyntaxError> unsupported;

  bool has_syntax_errors() const { return !syntax_errors.empty(); }
};

// Parses the whole text from offset 0. Never fails.
Parsed parse_module(std::string_view text, ParseOptions options = {});

enum class ExprMode : uint8_t {
  // eval-mode rules: no leading indentation, line breaks only inside brackets.
  Expression,
  // as if wrapped in parentheses: the expression may span lines and start indented.
  Parenthesized,
};

struct ParsedExpression {
  Arena arena;
  Expr expr;
};

// The expression, or the first syntax error.
class ExpressionParseResult {
public:
  ExpressionParseResult(ParsedExpression value) : v_(std::move(value)) {}
  ExpressionParseResult(ParseError error) : v_(std::move(error)) {}
  bool ok() const { return v_.index() == 0; }
  ParsedExpression &value() { return std::get<0>(v_); }
  const ParsedExpression &value() const { return std::get<0>(v_); }
  const ParseError &error() const { return std::get<1>(v_); }

private:
  std::variant<ParsedExpression, ParseError> v_;
};

// Parses [range.start, range.end) of `text` as exactly one expression; node ranges are
// offsets into `text`.
ExpressionParseResult parse_expression_range(std::string_view text, TextRange range, ExprMode mode);
// The whole text as one expression.
ExpressionParseResult parse_expression(std::string_view text, ExprMode mode = ExprMode::Expression);
// The joined, escape-processed value of a string annotation, parsed as one expression in
// parenthesized mode (ranges are offsets into `value`).
ExpressionParseResult parse_string_annotation_value(std::string_view value);

} // namespace torvane::py
