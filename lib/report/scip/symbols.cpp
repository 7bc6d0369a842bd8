/*
 * Builds SCIP symbol texts by joining parts with single spaces, so a space inside a package part
 * is doubled to stay distinct from a separator, while names in descriptors rely on backticks
 * instead.
 */
#include "lib/report/scip/symbols.h"

#include <fmt/format.h>

namespace torvane::report::scip {

namespace {

bool is_identifier_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '+' || c == '-' || c == '$';
}

std::string package_part(std::string_view part) {
  if (part.empty()) return ".";
  std::string out;
  for (char c : part) {
    out.push_back(c);
    if (c == ' ') out.push_back(' ');
  }
  return out;
}

} // namespace

std::string escape_name(std::string_view name) {
  // An empty name counts as not plain and comes out as two backticks. A dot is outside the
  // accepted set, so `pkg.shapes` gets quoted as a whole, and a name holding one backtick ends up
  // with four.
  bool plain = !name.empty();
  for (char c : name) plain = plain && is_identifier_byte(c);
  if (plain) return std::string(name);
  std::string out = "`";
  for (char c : name) {
    out.push_back(c);
    if (c == '`') out.push_back('`');
  }
  out.push_back('`');
  return out;
}

Package::Package(std::string_view name, std::string_view version)
    : text_(fmt::format("{} {}", package_part(name), package_part(version))) {}

std::string module_descriptors(std::string_view module_name) {
  return fmt::format("{}__init__:", module_prefix(module_name));
}

std::string module_prefix(std::string_view module_name) {
  return fmt::format("{}/", escape_name(module_name));
}

std::string global_symbol(const Package &package, std::string_view descriptors) {
  return fmt::format("{} {} {}", kScheme, package.text(), descriptors);
}

} // namespace torvane::report::scip
