// Globs as values of configuration files: how `project-includes`, `project-excludes`, a
// sub-configuration's `matches`, the coverage and migration include/exclude lists and the
// editor's `extraProjectExcludes` become `Glob` and `Globs` values, with the readers' refusal
// texts, and how a `Globs` is written back into a TOML configuration.
//
// Forms: a single glob is one string; a glob list is an array of such strings (a lone string
// is refused: write a one-element array); an optional glob list is absent when the key is
// absent or, in JSON, null. Patterns are stored as written (relative ones stay relative); the
// configuration loader makes them absolute afterwards.
//
// Refusals read "invalid type: {found}, expected {what}" ("glob" or "a sequence"), or "Failed
// to deserialize as Glob: {why}" for a pattern the matcher refuses.

#pragma once

#include "util/glob.h"
#include "util/result.h"

#include <nlohmann/json_fwd.hpp>
#include <toml++/toml.h>

#include <optional>
#include <string>
#include <string_view>

namespace torvane {

// What a value was, for the refusal texts: "string \"x\"", "integer `5`", "floating point
// `1.0`", "boolean `true`", "sequence", "map", "null".
std::string describe_json_value(const nlohmann::json &value);
// `value_tree`: the value comes from a merged tree (extends chains), where a date-time passes
// as its text; elsewhere it is described as "map".
std::string describe_toml_value(const toml::node &value, bool value_tree = false);

Result<Glob> glob_from_json(const nlohmann::json &value);
Result<Globs> globs_from_json(const nlohmann::json &value);
// Null gives nothing; call it only for a present key.
Result<std::optional<Globs>> optional_globs_from_json(const nlohmann::json &value);

Result<Glob> glob_from_toml(const toml::node &value, bool value_tree = false);
Result<Globs> globs_from_toml(const toml::node &value, bool value_tree = false);

// The globs as a TOML array of their pattern texts.
toml::array globs_to_toml(const Globs &globs);
// Appends `key = [..]` and a line end. In pretty mode a list of more than one pattern puts
// each on its own line, indented by four spaces and followed by a comma.
void write_globs_toml(std::string &out, std::string_view key, const Globs &globs, bool pretty);
// Writes nothing (not even the key) for an unset list.
void write_optional_globs_toml(std::string &out, std::string_view key,
                               const std::optional<Globs> &globs, bool pretty);

} // namespace torvane
