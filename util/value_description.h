// How refusals of values read from JSON and TOML describe what they found: "integer `3`", "boolean
// `true`", "string \"x\"", "sequence", "map" (the "invalid type: {}, expected {}" messages), and
// a TOML value written as compact JSON (the "expected string or boolean, found {}" message).

#pragma once

#include "util/result.h"

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <string_view>

namespace toml {
inline namespace v3 {
class node;
}
} // namespace toml

namespace torvane {

// The kind of a JSON value, with its value for a scalar.
std::string describe_json(const nlohmann::json &value);

// The kind of a TOML value, with its value for a scalar.
std::string describe_toml(const toml::node &value);

// A TOML value as JSON: tables become objects, arrays arrays, dates and times strings.
nlohmann::json toml_to_json(const toml::node &value);

// "invalid type: integer `3`, expected {expected}"
Error invalid_type(const nlohmann::json &value, std::string_view expected);
Error invalid_type(const toml::node &value, std::string_view expected);

// Compact JSON text; invalid UTF-8 in strings is replaced rather than refused.
std::string compact_json(const nlohmann::json &value);

} // namespace torvane
