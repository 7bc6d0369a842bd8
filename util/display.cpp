/*
 * Builds the count texts of summaries from grouped digits and a singular or plural word.
 */
#include "util/display.h"

namespace torvane {

std::string pluralize(uint64_t n, std::string_view word) {
  if (n == 1) return std::string(word);
  return fmt::format("{}s", word);
}

std::string number_thousands(uint64_t n) {
  std::string digits = fmt::format("{}", n);
  // The first group takes the leftover digits: 1234567 has 7, leaving 1, so "1" leads. With 6
  // digits the remainder 0 becomes 3, or a comma would lead.
  size_t first = digits.size() % 3;
  if (first == 0) first = 3;
  std::string out;
  out.reserve(digits.size() + digits.size() / 3);
  out.append(digits, 0, first);
  for (size_t i = first; i < digits.size(); i += 3) {
    out.push_back(',');
    out.append(digits, i, 3);
  }
  return out;
}

std::string count(uint64_t n, std::string_view word) {
  return fmt::format("{} {}", number_thousands(n), pluralize(n, word));
}

} // namespace torvane
