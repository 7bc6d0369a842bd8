// Small declarations on the argument parser shared by the option groups: enumerated values
// (matched exactly, listed with their help in the long help), optional values that must be
// attached with "=", optional booleans, paths, counts, and hidden options.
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

// An optional boolean: bare means true, and `true` or `false` is its value attached with "="
// or as the next word (the parser takes the next word only when it is one of the two, so a
// file named after the option stays a file).
CLI::Option *optional_bool(CLI::App &app, const std::string &name, const std::string &value_name,
                           std::optional<bool> &field, const std::string &help);

// Whether a following `true` or `false` is the option's value (an `optional_bool`).
bool takes_following_bool(const CLI::Option &o);

// A flag; present means true.
CLI::Option *flag(CLI::App &app, const std::string &names, bool &field, const std::string &help);

// Hides an option from help and completion.
inline CLI::Option *hide(CLI::Option *option) { return option->group(""); }

// A non-negative decimal count; the failure is the integer parser's reason.
CLI::Validator unsigned_count();

} // namespace torvane::commands::cli
