// The settings block `ConfigBase` in TOML and JSON, and the `preset` key that sits next to it.
//
// The block never has a table of its own: its keys sit in the table of its owner (the top level
// of a configuration, or one `sub-config` entry). The owner takes its own keys first and hands
// the remaining pairs, in document order, to `config_base_from_toml`, which keeps every pair it
// does not know in the block's `extras`.
//
// Keys match byte for byte; only `replace_imports_with_any`, `untyped_def_behavior` and
// `ignore_errors_in_generated_code` also have an underscore spelling, and giving both spellings
// fails with "duplicate field `{main key}`". Refusals use the templates "invalid type: {found},
// expected {what}", "invalid value: {found}, expected {what}", "unknown variant `{}`, expected
// {}", "expected string or boolean, found {}" and "Parsed regex is not valid: {}". The first
// refusal ends the read.
//
// JSON (the settings of a build-system target) uses the same keys; `null` leaves a setting
// unset, an enumeration may also be an object with one member named by the value whose value is
// null, and members are visited in ascending key order (the JSON reader keeps them sorted).

#pragma once

#include "config/config_base.h"
#include "config/toml_value.h"
#include "util/result.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torvane {

// Where a reader stopped: the position of the key or value it was reading and its key path
// ("errors.bad-return", "sub-config[1].matches"). Readers update it as they go, so after a
// failure it names the offending spot.
struct TomlLocation {
  TomlPosition position;
  std::string key;
  void at(const TomlPosition &p, std::string k) {
    position = p;
    key = std::move(k);
  }
};

// Reads a block from the owner's unused pairs. `key_prefix` is put before the keys in the
// location ("" at the top level, "sub-config[0]." in an entry).
Result<ConfigBase> config_base_from_toml(std::vector<TomlEntry> pairs, std::string_view key_prefix,
                                         TomlLocation &where);

// Appends the block's keys to the owner's table in key order: set settings only (the three
// wildcard lists also not when empty), `errors` as a nested table, then every extra key.
void config_base_to_toml(const ConfigBase &base, TomlTable &out);

// Reads a block from one JSON object (see the file comment). The error's text is the report.
Result<ConfigBase> config_base_from_json(const nlohmann::json &value);

// The keys a settings block reads, in their main spelling (for did-you-mean suggestions).
std::vector<std::string_view> config_base_key_names();

// The owner's `preset` value: a name string, or a table with one entry named by the preset
// whose value is an empty table or array. Other values fail with "wanted string or table".
Result<Preset> preset_from_toml(const TomlValue &value);
// The same rule for every enumeration key of a configuration file (output-format, ...).
Result<size_t> owner_enum_from_toml(const TomlValue &value,
                                    std::span<const std::string_view> names);
// Writes `preset = "{name}"` when set.
void preset_to_toml(const std::optional<Preset> &preset, TomlTable &out);

// Value readers the configuration readers share.
Result<bool> bool_from_toml(const TomlValue &value);
Result<uint32_t> u32_from_toml(const TomlValue &value);
// A list of module wildcards: an array of strings, each compiled by `ModuleWildcard::new_`.
Result<ModuleWildcards> module_wildcards_from_toml(const TomlValue &value, std::string_view key,
                                                   TomlLocation &where);
Result<ModuleWildcards> module_wildcards_from_json(const nlohmann::json &value);
TomlValue module_wildcards_to_toml(const ModuleWildcards &list);

} // namespace torvane
