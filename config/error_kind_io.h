// Severities and error kinds in JSON and TOML documents.
//
// A severity is written as its name (a JSON or TOML string). It is read from the name, or from
// the tagged form: a JSON object with one member named by the severity whose value is null, or a
// TOML table with one key named by the severity holding an empty table or array. Names match
// exactly; anything else is refused with the unknown-variant message of
// `severity_from_name`. A kind is read and written by its kebab-case name.
//
// Another checker's rule levels (`DiagnosticLevelOrBool`) read as optional severities for the
// configuration migration: "none", "hint", "information", "warning", "error" or a boolean.

#pragma once

#include "config/error_kind.h"
#include "util/result.h"

#include <nlohmann/json_fwd.hpp>
#include <toml++/toml.h>

#include <optional>
#include <string_view>

namespace torvane {

// Writes the name as a JSON string (nlohmann's ADL hook). There is deliberately no `from_json`:
// reading goes through the Result-returning functions below.
void to_json(nlohmann::json &out, const Severity &severity);
void to_json(nlohmann::json &out, const ErrorKind &kind);

// A severity from a parsed JSON value: a name string or the tagged object.
Result<Severity> severity_from_json(const nlohmann::json &value);

// As `severity_from_json`, where the severity may be absent: null gives none.
Result<std::optional<Severity>> optional_severity_from_json(const nlohmann::json &value);

// A severity from one complete JSON text (white space around the value allowed). Every failure
// ends with " at line {} column {}", the position where the reader stands: after a string for an
// unknown name (so "\"warning\"" fails at line 1 column 9), at the offending byte for
// "trailing characters" and "expected value".
Result<Severity> severity_from_json_text(std::string_view text);

// A severity from a TOML value: a name string or the tagged table.
Result<Severity> severity_from_toml(const toml::node &value);

// Another checker's rule level from JSON: "none" gives ignore, "hint" and "information" info,
// "warning" warn, "error" error, false ignore, true error; null gives none; the tagged object
// with one level member whose value is null gives that level. Anything else fails with "data did
// not match any variant of untagged enum DiagnosticLevelOrBool".
Result<std::optional<Severity>> diagnostic_level_or_bool_from_json(const nlohmann::json &value);

// The same from TOML, where only the level names and booleans exist.
Result<std::optional<Severity>> diagnostic_level_or_bool_from_toml(const toml::node &value);

} // namespace torvane
