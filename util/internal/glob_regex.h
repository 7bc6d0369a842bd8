// Translation of glob patterns into anchored RE2 regular expressions, shared by the project
// globs (wildcards cross "/", backslash is an ordinary character) and the gitignore matcher
// (wildcards stop at "/", backslash escapes the next character).

#pragma once

#include <string>
#include <string_view>

namespace torvane::glob_internal {

struct GlobSyntax {
  // "*", "?" and negated classes do not match "/".
  bool literal_separator = false;
  // "\x" stands for the character x.
  bool backslash_escape = false;
  // "**" that is not a whole component is refused; otherwise it is two single stars.
  bool strict_recursive = true;
};

// Builds the regular expression (without anchors) for `glob`; on failure returns false and
// describes the problem in `error`.
bool glob_to_regex(std::string_view glob, const GlobSyntax &syntax, std::string &regex,
                   std::string &error);

} // namespace torvane::glob_internal
