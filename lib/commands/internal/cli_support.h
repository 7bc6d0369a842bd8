// Small declarations on the argument parser shared by the option groups: enumerated values
// (matched exactly, listed with their help in the long help), optional values that must be
// attached with "=", paths, counts, and hidden options.
//
// A hidden option or subcommand is one whose group is empty (the parser's own convention);
// the help and completion writers skip them.

#pragma once

#include "config/cli_values.h"
#include "config/error_kind.h"

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace torvane::commands::cli {

template <typename E> E enum_value(std::span<const PossibleValue> values, const std::string &name) {
  for (size_t i = 0; i < values.size(); ++i) {
    if (values[i].name == name) return static_cast<E>(i);
  }
  return static_cast<E>(0);
}

// A single-valued option whose last occurrence wins, handled by `set`.
CLI::Option *single(CLI::App &app, const std::string &names, const std::string &value_name,
                    const std::string &help, std::function<void(const std::string &)> set);

// An enumerated option with its possible values listed in the help.
CLI::Option *enumerated(CLI::App &app, const std::string &names, const std::string &value_name,
                        std::span<const PossibleValue> values, const std::string &help,
                        std::function<void(size_t)> set);

// An option whose value is optional and only taken when attached with "=": the bare option
// stores `bare`. `values`, when given, restricts the value.
CLI::Option *attached_optional(CLI::App &app, const std::string &name,
                               const std::string &value_name, const std::string &bare,
                               const std::string &help,
                               std::function<void(const std::string &)> set,
                               std::optional<std::vector<std::string>> values = std::nullopt);

// A flag; present means true.
CLI::Option *flag(CLI::App &app, const std::string &names, bool &field, const std::string &help);

// Hides an option from help and completion.
inline CLI::Option *hide(CLI::Option *option) { return option->group(""); }

// A non-negative decimal count; the failure is the integer parser's reason.
CLI::Validator unsigned_count();

} // namespace torvane::commands::cli
