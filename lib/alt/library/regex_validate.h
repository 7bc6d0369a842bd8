// Structural check of a regular-expression literal: finds the faults that make Python's `re`
// reject a pattern (unbalanced or unterminated groups, unterminated sets and group names, a
// trailing backslash) without compiling it. Syntax the scanner does not follow makes the result
// undetermined, which callers treat as valid.

#pragma once

#include <string_view>

namespace torvane::alt {

struct PatternCheck {
  enum class Kind { Valid, Invalid, Undetermined };
  Kind kind = Kind::Valid;
  // The text `re` would raise with; set only for `Invalid`.
  std::string_view message;

  bool invalid() const { return kind == Kind::Invalid; }
};

// `pattern` is the literal's bytes (UTF-8 text for a string literal); `verbose` is whether the
// call's flags include `re.VERBOSE`.
PatternCheck validate_pattern(std::string_view pattern, bool verbose);

} // namespace torvane::alt
