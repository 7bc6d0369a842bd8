/*
 * Equality and text output for the two per-class answers, each an ordered walk over a container.
 * Equality compares sizes first and then entries pairwise in iteration order, so the same entries
 * in a different order are unequal. The printers walk in that same order, which makes equal
 * answers print alike.
 */
#include "lib/alt/types/class_answers.h"

#include <fmt/format.h>

namespace torvane {

bool operator==(const VarianceMap &a, const VarianceMap &b) {
  if (a.map.size() != b.map.size()) return false;
  auto ai = a.map.begin();
  auto bi = b.map.begin();
  // The end test watches one iterator; the size check above is what keeps the other in range.
  for (; ai != a.map.end(); ++ai, ++bi) {
    if (!((*ai).key == (*bi).key) || (*ai).value != (*bi).value) return false;
  }
  return true;
}

std::string display_string(const VarianceMap &m) {
  std::string out = "{";
  for (const auto &[name, variance] : m.map) {
    out += fmt::format("{}: {}, ", name.view(), display_name(variance));
  }
  out += "}";
  return out;
}

void debug_fmt(std::string &out, const VarianceMap &m) {
  out += "VarianceMap({";
  bool first = true;
  for (const auto &[name, variance] : m.map) {
    // Separators go before each entry but the first, so unlike the display form this one has no
    // trailing comma.
    if (!first) out += ", ";
    first = false;
    out += fmt::format("\"{}\": {}", name.view(), display_name(variance));
  }
  out += "})";
}

bool operator==(const AbstractClassMembers &a, const AbstractClassMembers &b) {
  if (a.unimplemented_abstract_methods.size() != b.unimplemented_abstract_methods.size()) {
    return false;
  }
  auto ai = a.unimplemented_abstract_methods.begin();
  auto bi = b.unimplemented_abstract_methods.begin();
  for (; ai != a.unimplemented_abstract_methods.end(); ++ai, ++bi) {
    if (!(*ai == *bi)) return false;
  }
  return true;
}

std::string display_string(const AbstractClassMembers &m) {
  std::string out = "AbstractClassCheck({";
  bool first = true;
  for (const Name &n : m.unimplemented_abstract_methods) {
    if (!first) out += ", ";
    first = false;
    // A set of names prints each as its debug form, Name("text").
    out += fmt::format("Name(\"{}\")", n.view());
  }
  out += "})";
  return out;
}

} // namespace torvane
