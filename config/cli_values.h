// Enumerated command-line values, shared by the configuration's option groups and the commands'
// own options, so that every enumeration is listed and refused in the same words.

#pragma once

#include "config/error_kind.h"

#include <CLI/CLI.hpp>

#include <span>
#include <string>
#include <vector>

namespace torvane {

// The value list appended to an option's help: "\nPossible values:\n  - name: help" per
// value (without ": help" for a value that has none).
std::string possible_values_help(std::span<const PossibleValue> values);

std::vector<std::string> names_of(std::span<const PossibleValue> values);

// Accepts exactly one of `names`; the failure is "invalid value '{}' [possible values: ...]".
CLI::Validator one_of(std::vector<std::string> names);

} // namespace torvane
