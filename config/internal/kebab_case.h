// CamelCase to kebab-case conversion, usable at compile time so that the catalogue can check
// each kind's written name against its display form without running anything.
//
// Words start at an upper-case letter after a lower-case one (`BadAssignment`: `Bad`,
// `Assignment`), at an upper-case letter after an upper-case one when a lower-case letter follows
// (`NotAType`: `Not`, `A`, `Type`), and wherever a letter and a digit meet. `_`, `-` and space
// separate words and are dropped. Words are lowered and joined with `-`.

#pragma once

#include <cstddef>
#include <string_view>

namespace torvane::config_internal {

constexpr bool is_ascii_upper(char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool is_ascii_lower(char c) { return c >= 'a' && c <= 'z'; }
constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_letter(char c) { return is_ascii_upper(c) || is_ascii_lower(c); }
constexpr bool is_word_separator(char c) { return c == '_' || c == '-' || c == ' '; }
constexpr char ascii_lower(char c) { return is_ascii_upper(c) ? static_cast<char>(c + 32) : c; }

// Calls `put(char)` for every character of the kebab-case form of `text`.
template <typename Put> constexpr void kebab_case(std::string_view text, Put &&put) {
  bool in_word = false;
  bool wrote_word = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (is_word_separator(c)) {
      in_word = false;
      continue;
    }
    bool starts_word = !in_word;
    if (in_word) {
      const char prev = text[i - 1];
      const bool next_is_lower = i + 1 < text.size() && is_ascii_lower(text[i + 1]);
      starts_word = (is_ascii_lower(prev) && is_ascii_upper(c)) ||
                    (is_ascii_upper(prev) && is_ascii_upper(c) && next_is_lower) ||
                    (is_ascii_letter(prev) && is_ascii_digit(c)) ||
                    (is_ascii_digit(prev) && is_ascii_letter(c));
    }
    if (starts_word) {
      if (wrote_word) put('-');
      wrote_word = true;
      in_word = true;
    }
    put(ascii_lower(c));
  }
}

// True when the kebab-case form of `camel` is exactly `kebab`.
constexpr bool kebab_case_equals(std::string_view camel, std::string_view kebab) {
  std::size_t at = 0;
  bool equal = true;
  kebab_case(camel, [&](char c) {
    if (at >= kebab.size() || kebab[at] != c) equal = false;
    ++at;
  });
  return equal && at == kebab.size();
}

} // namespace torvane::config_internal
