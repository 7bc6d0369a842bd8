/*
 * Scores a candidate in one greedy pass from left to right: each pattern character takes the first
 * remaining candidate character that equals it, and a better placed later one is not tried.
 * Folding applies to both sides and is switched off by a capital in the pattern. Each match adds
 * to one running score, which is adjusted for length at the end.
 */
#include "lib/state/lsp/fuzzy.h"

namespace torvane::ide {

namespace {

// ASCII folding inline: the matcher runs over every exported name of every module.
char fold(char c, bool smart_case) {
  if (smart_case || c < 'A' || c > 'Z') return c;
  return static_cast<char>(c - 'A' + 'a');
}

bool boundary(std::string_view s, size_t i) {
  if (i == 0) return true;
  const unsigned char prev = static_cast<unsigned char>(s[i - 1]);
  const unsigned char cur = static_cast<unsigned char>(s[i]);
  if (prev == '_' || prev == '.' || prev == '-' || prev == ' ' || prev == '/') return true;
  return prev >= 'a' && prev <= 'z' && cur >= 'A' && cur <= 'Z';
}

} // namespace

std::optional<int64_t> FuzzyMatcher::fuzzy_match(std::string_view candidate,
                                                 std::string_view pattern) const {
  if (pattern.empty()) return 0;
  bool case_sensitive = false;
  for (char c : pattern) case_sensitive = case_sensitive || (c >= 'A' && c <= 'Z');
  int64_t score = 0;
  size_t p = 0;
  size_t last = std::string_view::npos;
  int64_t run = 0;
  // Pattern fb on foo_bar: f gives 74, b gives 39 after a gap of 3, and the length costs 1, so
  // 112.
  for (size_t i = 0; i < candidate.size() && p < pattern.size(); ++i) {
    if (fold(candidate[i], case_sensitive) != fold(pattern[p], case_sensitive)) continue;
    int64_t bonus = 16;
    if (i == 0) bonus += 32;
    if (boundary(candidate, i)) bonus += 24;
    if (last != std::string_view::npos && last + 1 == i) {
      ++run;
      // Three characters in a row add 0, 8 and 16.
      bonus += 8 * run;
    } else {
      run = 0;
      if (last != std::string_view::npos)
        bonus -= static_cast<int64_t>(i - last - 1);
      else
        bonus -= static_cast<int64_t>(i);
    }
    if (candidate[i] == pattern[p]) bonus += 2;
    score += bonus;
    last = i;
    ++p;
  }
  if (p < pattern.size()) return std::nullopt;
  // Shorter candidates that match equally well come first.
  score -= static_cast<int64_t>(candidate.size() - pattern.size()) / 4;
  if (candidate.size() == pattern.size()) score += 16;
  return score;
}

} // namespace torvane::ide
