// The `[errors]` table of a configuration as an `ErrorDisplayConfig`.
//
// Reading (the TOML configuration readers, the JSON error settings of build-system targets and
// the merging of layered configuration files all use the same rules):
// - the value must be a table: else "invalid type: {found}, expected a map of error kinds to
//   severity level";
// - each key must be an error kind's name, deprecated kinds included: else the unknown-variant
//   message listing all 166 names;
// - false gives ignore; true gives the kind's default severity, or error when that default is
//   ignore; a string is read as the JSON text "\"{string}\"" holding a severity, so escapes take
//   their JSON meaning and a failure carries the JSON reader's position; any other value fails
//   with "expected string or boolean, found {the value as compact JSON}".
// The first refused entry fails the whole table.
//
// Writing gives one string entry per map entry, name to severity name.

#pragma once

#include "config/error.h"
#include "util/result.h"

#include <nlohmann/json_fwd.hpp>
#include <toml++/toml.h>

namespace torvane {

class TomlValue;
class TomlTable;

Result<ErrorDisplayConfig> error_display_config_from_toml(const toml::node &value);

// The same for a value of the configuration readers' ordered TOML model.
Result<ErrorDisplayConfig> error_display_config_from_toml_value(const TomlValue &value);

// A JSON object read by the same rules. Where a key repeats, the later value wins.
Result<ErrorDisplayConfig> error_display_config_from_json(const nlohmann::json &value);

// The map as a TOML table; an empty map gives an empty table. Entries in kind order.
toml::table to_toml_table(const ErrorDisplayConfig &config);
// The same as an ordered table of the configuration writers.
TomlTable to_toml_value_table(const ErrorDisplayConfig &config);

} // namespace torvane
