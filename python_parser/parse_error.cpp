/*
 * Turns a recorded unsupported construct into the sentence shown to the user. Two switches over
 * the same enumeration give its wording and the Python version that introduced it, and the message
 * joins both with the target version stored in the record. The version table also serves the fact
 * filter in parser.cpp, so changing an entry alters which constructs are reported as well as the
 * text.
 */
#include "python_parser/parse_error.h"

#include "util/check.h"

#include <fmt/format.h>

namespace torvane::py {

// The returned views point at string literals, so they stay valid for the whole run. Each phrase
// has to read well after "Cannot use", where message() puts it. The switch has no default, so a
// compiler that checks enum switches can point out a kind added without a phrase.
std::string_view unsupported_syntax_construct(UnsupportedSyntaxKind kind) {
  switch (kind) {
  case UnsupportedSyntaxKind::NamedExpression:
    return "named assignment expression (`:=`)";
  case UnsupportedSyntaxKind::PositionalOnlyParameter:
    return "positional-only parameter separator";
  case UnsupportedSyntaxKind::SelfDocumentingFString:
    return "self-documenting f-string (`=`)";
  case UnsupportedSyntaxKind::StarTupleInReturn:
    return "unparenthesized tuple unpacking in a `return` statement";
  case UnsupportedSyntaxKind::StarTupleInYield:
    return "unparenthesized tuple unpacking in a `yield` expression";
  case UnsupportedSyntaxKind::ContinueInFinally:
    return "`continue` in a `finally` clause";
  case UnsupportedSyntaxKind::RelaxedDecorator:
    return "arbitrary expression as a decorator";
  case UnsupportedSyntaxKind::ParenthesizedContextManager:
    return "parenthesized context managers";
  case UnsupportedSyntaxKind::StarredForIterable:
    return "iterable unpacking in a `for` statement";
  case UnsupportedSyntaxKind::Match:
    return "`match` statement";
  case UnsupportedSyntaxKind::UnparenthesizedNamedExpressionInSet:
    return "unparenthesized named expression in a set";
  case UnsupportedSyntaxKind::UnparenthesizedNamedExpressionInIndex:
    return "unparenthesized named expression as an index";
  case UnsupportedSyntaxKind::ExceptStar:
    return "`except*`";
  case UnsupportedSyntaxKind::StarExpressionInIndex:
    return "star expression in an index";
  case UnsupportedSyntaxKind::StarAnnotation:
    return "star annotation";
  case UnsupportedSyntaxKind::TypeParameterList:
    return "type parameter lists";
  case UnsupportedSyntaxKind::TypeAliasStatement:
    return "`type` statement";
  case UnsupportedSyntaxKind::FStringNestedQuote:
    return "the enclosing quote inside an f-string replacement field";
  case UnsupportedSyntaxKind::FStringBackslash:
    return "a backslash inside an f-string replacement field";
  case UnsupportedSyntaxKind::FStringComment:
    return "a comment inside an f-string replacement field";
  case UnsupportedSyntaxKind::FStringLineBreak:
    return "a line break inside a non-triple-quoted f-string replacement field";
  case UnsupportedSyntaxKind::FStringConversionWhitespace:
    return "whitespace after an f-string conversion";
  case UnsupportedSyntaxKind::FStringDeepFormatSpec:
    return "an f-string replacement field nested more than two levels deep";
  case UnsupportedSyntaxKind::TypeParameterDefault:
    return "type parameter defaults";
  case UnsupportedSyntaxKind::UnparenthesizedExceptTypes:
    return "multiple exception types without parentheses";
  case UnsupportedSyntaxKind::TString:
    return "t-strings";
  case UnsupportedSyntaxKind::LazyImport:
    return "`lazy` imports";
  case UnsupportedSyntaxKind::FString:
    return "f-strings";
  case UnsupportedSyntaxKind::VariableAnnotation:
    return "variable annotations";
  case UnsupportedSyntaxKind::UnderscoreInNumber:
    return "underscores in numeric literals";
  case UnsupportedSyntaxKind::AsyncGenerator:
    return "`yield` in an `async` function (asynchronous generators)";
  case UnsupportedSyntaxKind::AsyncComprehension:
    return "asynchronous comprehensions";
  }
  // Reached only when `kind` holds a value outside the enumeration, since every enumerator returns
  // above.
  TORVANE_UNREACHABLE("bad unsupported-syntax kind");
}

// Kinds are grouped by release. filter_facts drops a fact when the target is at least the version
// given here: a `match` statement is dropped for target 3.10 and kept for 3.9. A new kind needs an
// entry both here and in the switch above.
PyVersion unsupported_syntax_added_in(UnsupportedSyntaxKind kind) {
  switch (kind) {
  case UnsupportedSyntaxKind::NamedExpression:
  case UnsupportedSyntaxKind::PositionalOnlyParameter:
  case UnsupportedSyntaxKind::SelfDocumentingFString:
  case UnsupportedSyntaxKind::StarTupleInReturn:
  case UnsupportedSyntaxKind::StarTupleInYield:
  case UnsupportedSyntaxKind::ContinueInFinally:
    return {3, 8};
  case UnsupportedSyntaxKind::RelaxedDecorator:
  case UnsupportedSyntaxKind::ParenthesizedContextManager:
  case UnsupportedSyntaxKind::StarredForIterable:
    return {3, 9};
  case UnsupportedSyntaxKind::Match:
  case UnsupportedSyntaxKind::UnparenthesizedNamedExpressionInSet:
  case UnsupportedSyntaxKind::UnparenthesizedNamedExpressionInIndex:
    return {3, 10};
  case UnsupportedSyntaxKind::ExceptStar:
  case UnsupportedSyntaxKind::StarExpressionInIndex:
  case UnsupportedSyntaxKind::StarAnnotation:
    return {3, 11};
  case UnsupportedSyntaxKind::TypeParameterList:
  case UnsupportedSyntaxKind::TypeAliasStatement:
  case UnsupportedSyntaxKind::FStringNestedQuote:
  case UnsupportedSyntaxKind::FStringBackslash:
  case UnsupportedSyntaxKind::FStringComment:
  case UnsupportedSyntaxKind::FStringLineBreak:
  case UnsupportedSyntaxKind::FStringConversionWhitespace:
  case UnsupportedSyntaxKind::FStringDeepFormatSpec:
    return {3, 12};
  case UnsupportedSyntaxKind::TypeParameterDefault:
    return {3, 13};
  case UnsupportedSyntaxKind::UnparenthesizedExceptTypes:
  case UnsupportedSyntaxKind::TString:
    return {3, 14};
  // 3.15 is above PyVersion::latest(), so a `lazy` import is still reported for a 3.14 target.
  case UnsupportedSyntaxKind::LazyImport:
    return {3, 15};
  // The oldest group: a target of 3.5 gets these reported, a target of 3.6 does not.
  case UnsupportedSyntaxKind::FString:
  case UnsupportedSyntaxKind::VariableAnnotation:
  case UnsupportedSyntaxKind::UnderscoreInNumber:
  case UnsupportedSyntaxKind::AsyncGenerator:
  case UnsupportedSyntaxKind::AsyncComprehension:
    return {3, 6};
  }
  TORVANE_UNREACHABLE("bad unsupported-syntax kind");
}

// target_version has to be filled in first: Parser::fact stores the default 3.14, and filter_facts
// overwrites it on the facts it keeps. Match with target 3.9 gives "Cannot use `match` statement
// on Python 3.9 (syntax was added in Python 3.10)".
std::string UnsupportedSyntaxError::message() const {
  PyVersion added = unsupported_syntax_added_in(kind);
  // The version parts are uint8_t, which fmt prints as numbers and not as characters, so they need
  // no cast.
  return fmt::format("Cannot use {} on Python {}.{} (syntax was added in Python {}.{})",
                     unsupported_syntax_construct(kind), target_version.major, target_version.minor,
                     added.major, added.minor);
}

} // namespace torvane::py
