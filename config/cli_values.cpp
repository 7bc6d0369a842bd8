/*
 * Turns a table of enumerated values into help text, a name list and a CLI11 validator for one
 * option.
 */
#include "config/cli_values.h"

#include <fmt/format.h>

namespace torvane {

std::string possible_values_help(std::span<const PossibleValue> values) {
  std::string out = "\nPossible values:";
  for (const PossibleValue &v : values) {
    out += fmt::format("\n  - {}", v.name);
    if (!v.help.empty()) out += fmt::format(": {}", v.help);
  }
  return out;
}

std::vector<std::string> names_of(std::span<const PossibleValue> values) {
  std::vector<std::string> out;
  for (const PossibleValue &v : values) out.emplace_back(v.name);
  return out;
}

CLI::Validator one_of(std::vector<std::string> names) {
  std::string list;
  for (const std::string &n : names) list += (list.empty() ? "" : ", ") + n;
  // CLI11 takes an empty result as acceptance and other text as the failure message. The captures
  // are copies because the validator outlives this call.
  return CLI::Validator(
      [names, list](std::string &value) -> std::string {
        for (const std::string &n : names) {
          if (n == value) return std::string();
        }
        return fmt::format("invalid value '{}' [possible values: {}]", value, list);
      },
      "", "ONE_OF");
}

} // namespace torvane
