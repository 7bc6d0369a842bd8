#pragma once

#include <string>
#include <string_view>

namespace torvane::binding {

// The full upper case of UTF-8 text, as Python's `str.upper` gives it: a character may become
// several (`ß` gives "SS", `ᾈ` gives "ἈΙ"), which a one-to-one mapping would miss. ICU's root
// locale carries the full mapping without the language-specific rules. Text ICU cannot map
// (not UTF-8) comes back unchanged.
std::string full_upper_case(std::string_view text);

// The Unicode Alphabetic property: the letters, the letter numbers and the marks that stand for
// vowels in the scripts that write them as marks (a vowel sign such as U+093F is part of a word,
// though its category is a combining mark), as ICU carries it.
bool is_alphabetic(char32_t c);

} // namespace torvane::binding
