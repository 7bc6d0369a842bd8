// Syntax errors, unsupported-syntax errors, target versions and parse modes.

#pragma once

#include "python_parser/text_size.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace torvane::py {

// Module parses accept escape-command lines only in Ipython (notebook) mode.
enum class Mode : uint8_t { Module, Ipython };

// Where a text comes from; stubs parse as plain Python.
enum class SourceType : uint8_t { Python, Stub, Ipynb };

// A target Python version: (major, minor), compared in that order.
struct PyVersion {
  uint8_t major = 3;
  uint8_t minor = 14;

  static constexpr PyVersion v(uint8_t major, uint8_t minor) { return PyVersion{major, minor}; }
  // The newest release whose grammar the parser knows.
  static constexpr PyVersion latest() { return PyVersion{3, 14}; }

  friend constexpr bool operator==(PyVersion, PyVersion) = default;
  friend constexpr auto operator<=>(PyVersion a, PyVersion b) {
    return a.major != b.major ? a.major <=> b.major : a.minor <=> b.minor;
  }
};

// A syntax error: the parser's message and the range it applies to.
struct ParseError {
  std::string message;
  TextRange range;

  friend bool operator==(const ParseError &, const ParseError &) = default;
};

// Constructs that are valid only from some Python version on.
enum class UnsupportedSyntaxKind : uint8_t {
  NamedExpression,
  PositionalOnlyParameter,
  SelfDocumentingFString,
  StarTupleInReturn,
  StarTupleInYield,
  ContinueInFinally,
  RelaxedDecorator,
  ParenthesizedContextManager,
  StarredForIterable,
  Match,
  UnparenthesizedNamedExpressionInSet,
  UnparenthesizedNamedExpressionInIndex,
  ExceptStar,
  StarExpressionInIndex,
  StarAnnotation,
  TypeParameterList,
  TypeAliasStatement,
  FStringNestedQuote,
  FStringBackslash,
  FStringComment,
  FStringLineBreak,
  FStringConversionWhitespace,
  FStringDeepFormatSpec,
  TypeParameterDefault,
  UnparenthesizedExceptTypes,
  TString,
  LazyImport,
  FString,
  VariableAnnotation,
  UnderscoreInNumber,
  AsyncGenerator,
  AsyncComprehension,
};

// The construct's words in the message ("`match` statement").
std::string_view unsupported_syntax_construct(UnsupportedSyntaxKind kind);
// The version that introduced the construct.
PyVersion unsupported_syntax_added_in(UnsupportedSyntaxKind kind);

struct UnsupportedSyntaxError {
  UnsupportedSyntaxKind kind;
  TextRange range;
  PyVersion target_version;

  // "Cannot use {construct} on Python {M}.{m} (syntax was added in Python {X}.{Y})".
  std::string message() const;

  friend bool operator==(const UnsupportedSyntaxError &, const UnsupportedSyntaxError &) = default;
};

} // namespace torvane::py
