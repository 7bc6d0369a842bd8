// The fuzzy matcher behind export search, workspace symbols and completion filtering: the
// pattern's characters must appear in the candidate in order; the score rewards matches at
// the start, after separators and at case changes, and runs of consecutive matches, and
// penalises gaps. Case-insensitive unless the pattern holds an ASCII capital letter; an empty
// pattern matches everything with score 0. Stateless and cheap: every caller makes its own.

#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace torvane::ide {

class FuzzyMatcher {
public:
  // None when `candidate` does not contain the pattern's characters in order; higher is better.
  std::optional<int64_t> fuzzy_match(std::string_view candidate, std::string_view pattern) const;
};

} // namespace torvane::ide
