// `ModuleWildcard`: a pattern over dotted module names, as the settings `replace-imports-with-any`,
// `ignore-missing-imports` and `replace-untyped-imports-with-any` list them.
//
// Grammar: the text is split at every "." into components. A component that is exactly "*" is the
// wildcard: first in the pattern it stands for any text (dots included, also none); later it
// stands for nothing or for a dot followed by any text. Every other component (also "foo*" or
// "**") stands for itself. A leading "!" negates the pattern (a second "!" is an ordinary
// character). Matching is case-sensitive and covers the whole name:
//
//   foo        foo                    not foo.bar, foobar
//   foo.*      foo, foo.bar, foo.b.c  not foobar
//   *.tests    a.tests, a.b.tests     not tests
//   !foo.bar   foo.bar (negated)      not foo.bar.baz
//
// The language is that of the anchored expression `regex_text()` shows, but matching runs a
// small direct matcher over the pattern's pieces: no regular-expression engine, no shared
// scratch space, so any number of threads match at once.
//
// A list decides for a name by its first wildcard that matches: a positive one selects the
// name, a negated one rejects it; no match (or an empty list) rejects it.

#pragma once

#include "util/result.h"

#include <fmt/format.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace torvane {

enum class WildcardMatch : uint8_t { NoMatch, Match, NegatedMatch };

class ModuleWildcard {
public:
  // Compiles the text. Never fails for any text this grammar accepts (every text); the result
  // type leaves room for the limits of a matcher.
  static Result<ModuleWildcard> new_(std::string_view pattern);

  // The text as written, "!" included: what configurations show and write back.
  const std::string &pattern() const { return pattern_; }
  bool negated() const { return !pattern_.empty() && pattern_[0] == '!'; }
  // The anchored regular expression of the pattern ("^foo(\..*)?$"), for messages and tests.
  std::string regex_text() const;

  WildcardMatch matches(std::string_view module_name) const;

  friend bool operator==(const ModuleWildcard &a, const ModuleWildcard &b) {
    return a.pattern_ == b.pattern_;
  }

private:
  struct Piece {
    enum class Kind : uint8_t { AnyText, OptionalDottedTail, Literal };
    Kind kind;
    // For a literal: the component, preceded by "." unless it is the first.
    std::string text;
  };
  ModuleWildcard(std::string pattern, std::shared_ptr<const std::vector<Piece>> pieces)
      : pattern_(std::move(pattern)), pieces_(std::move(pieces)) {}
  bool match_from(size_t piece, std::string_view rest, std::vector<uint8_t> &memo,
                  size_t name_size) const;

  std::string pattern_;
  std::shared_ptr<const std::vector<Piece>> pieces_;
};

// The list's decision for the name (see the file comment).
bool module_wildcards_select(std::span<const ModuleWildcard> list, std::string_view module_name);

} // namespace torvane

template <> struct fmt::formatter<torvane::ModuleWildcard> : fmt::formatter<std::string_view> {
  template <typename Ctx> auto format(const torvane::ModuleWildcard &w, Ctx &ctx) const {
    return fmt::formatter<std::string_view>::format(w.pattern(), ctx);
  }
};
