// How refusals of values read from JSON and TOML describe what they found: "integer `3`", "boolean
// `true`", "string \"x\"", "sequence", "map" (the "invalid type: {}, expected {}" messages), and
// a TOML value written as compact JSON (the "expected string or boolean, found {}" message).

#pragma once

#include "util/result.h"

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <string_view>
#include <type_traits>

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

// The TOML form is a template so that a call with a JSON value never asks whether the value
// converts to a TOML node, which needs the TOML library's complete types.
template <class Node>
requires std::is_base_of_v<toml::node, Node> Error invalid_type(const Node &value,
                                                                std::string_view expected) {
  return Error::format("invalid type: {}, expected {}", describe_toml(value), expected);
}

// Compact JSON text; invalid UTF-8 in strings is replaced rather than refused.
std::string compact_json(const nlohmann::json &value);

} // namespace torvane
