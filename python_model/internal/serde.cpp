/*
 * Builds the text of type-mismatch errors for JSON and TOML values. Each invalid_type overload
 * hands its value to the describe overload for the same library and puts the result into the same
 * template, so both formats word a mismatch alike. Numbers, booleans and strings appear with their
 * value, containers only by kind.
 */
#include "python_model/internal/serde.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <toml++/toml.h>

namespace torvane::serde {

static std::string describe(const nlohmann::json &value) {
  switch (value.type()) {
  case nlohmann::json::value_t::null:
    return "null";
  case nlohmann::json::value_t::boolean:
    return fmt::format("boolean `{}`", value.get<bool>());
  case nlohmann::json::value_t::number_integer:
    return fmt::format("integer `{}`", value.get<int64_t>());
  // nlohmann::json tags signed and unsigned integers separately. Reading each at its own
  // signedness keeps values above the int64_t maximum from turning negative in the message.
  case nlohmann::json::value_t::number_unsigned:
    return fmt::format("integer `{}`", value.get<uint64_t>());
  case nlohmann::json::value_t::number_float:
    return fmt::format("floating point `{}`", value.get<double>());
  case nlohmann::json::value_t::string:
    // The string is inserted as it stands, without escaping, so quotes or line breaks in it show
    // up in the message.
    return fmt::format("string \"{}\"", value.get_ref<const std::string &>());
  case nlohmann::json::value_t::array:
    return "sequence";
  case nlohmann::json::value_t::object:
    return "map";
  case nlohmann::json::value_t::binary:
    return "byte array";
  case nlohmann::json::value_t::discarded:
    return "unit value";
  }
  return "unit value";
}

std::string invalid_type(const nlohmann::json &value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe(value), expected);
}

static std::string describe(const toml::node &value) {
  switch (value.type()) {
  case toml::node_type::integer:
    // The as_ accessors return null on a kind mismatch; the switch has already fixed the kind, so
    // each dereference here is valid.
    return fmt::format("integer `{}`", value.as_integer()->get());
  case toml::node_type::floating_point:
    return fmt::format("floating point `{}`", value.as_floating_point()->get());
  case toml::node_type::boolean:
    return fmt::format("boolean `{}`", value.as_boolean()->get());
  case toml::node_type::string:
    return fmt::format("string \"{}\"", value.as_string()->get());
  case toml::node_type::array:
    return "sequence";
  case toml::node_type::table:
    return "map";
  // Dates and times share the wording of a table, and their value is not shown.
  case toml::node_type::date:
  case toml::node_type::time:
  case toml::node_type::date_time:
    return "map";
  case toml::node_type::none:
    return "unit value";
  }
  return "unit value";
}

std::string invalid_type(const toml::node &value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe(value), expected);
}

} // namespace torvane::serde
