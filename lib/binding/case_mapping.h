#pragma once

#include <string>
#include <string_view>

namespace torvane::binding {

// The full upper case of UTF-8 text, as Python's `str.upper` gives it: a character may become
// several (`ß` gives "SS", `ᾈ` gives "ἈΙ"), which a one-to-one mapping would miss. ICU's root
// locale carries the full mapping without the language-specific rules. Text ICU cannot map
// (not UTF-8) comes back unchanged.
std::string full_upper_case(std::string_view text);

} // namespace torvane::binding
