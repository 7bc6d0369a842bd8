/*
 * Converts between configuration tables and the kind-to-severity map, with one reader for each of
 * three input models. Each reader refuses a value that is not a table, then turns every key into a
 * kind and every boolean or string into a severity through the shared helpers, so the rules stay
 * the same across formats. A reader fills a local map and returns it only after the last entry, so
 * a failure leaves no partial result. The two writers walk the map's iterator and emit names.
 */
#include "config/error_io.h"

#include "config/error_kind_io.h"
#include "config/toml_value.h"
#include "util/value_description.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <string>

namespace torvane {

namespace {

constexpr std::string_view kExpectedTable = "a map of error kinds to severity level";

// Turning a kind on has to make it visible: a default of warn stays warn, but a default of ignore
// becomes error, since returning ignore would make true mean the same as false.
Severity severity_for_flag(ErrorKind kind, bool enabled) {
  if (!enabled) return Severity::Ignore;
  const Severity fallback = default_severity(kind);
  return fallback == Severity::Ignore ? Severity::Error : fallback;
}

// The string is read as a JSON string literal, so `w\u0061rn` means `warn` and a stray quote
// leaves trailing characters, as the JSON readers of the other configuration formats see it.
Result<Severity> severity_for_text(std::string_view text) {
  std::string literal;
  // The two extra bytes are for the added quotes, so warn becomes a six-character literal.
  literal.reserve(text.size() + 2);
  literal += '"';
  literal += text;
  literal += '"';
  return severity_from_json_text(literal);
}

Error not_string_or_bool(const nlohmann::json &value) {
  return Error::format("expected string or boolean, found {}", compact_json(value));
}

} // namespace

Result<ErrorDisplayConfig> error_display_config_from_toml(const toml::node &value) {
  const auto *table = value.as_table();
  if (table == nullptr) {
    return invalid_type(value, kExpectedTable);
  }
  ErrorDisplayConfig config;
  for (const auto &[key, entry] : *table) {
    // The key is resolved before the value is looked at, so an entry with both a bad key and a bad
    // value reports the key.
    TORVANE_TRY(ErrorKind kind, error_kind_from_name(key.str()));
    if (const auto *flag = entry.as_boolean()) {
      config.insert(kind, severity_for_flag(kind, flag->get()));
    } else if (const auto *text = entry.as_string()) {
      TORVANE_TRY(Severity severity, severity_for_text(text->get()));
      config.insert(kind, severity);
    } else {
      return not_string_or_bool(toml_to_json(entry));
    }
  }
  return config;
}

Result<ErrorDisplayConfig> error_display_config_from_toml_value(const TomlValue &value) {
  const TomlTable *table = value.as_table();
  if (table == nullptr) {
    return toml_invalid_type(value, kExpectedTable);
  }
  ErrorDisplayConfig config;
  for (const TomlEntry &entry : *table) {
    TORVANE_TRY(ErrorKind kind, error_kind_from_name(entry.key));
    // The condition tests the pointer, not the boolean, so a stored false still takes this branch.
    if (const bool *flag = entry.value.as_bool()) {
      config.insert(kind, severity_for_flag(kind, *flag));
    } else if (const std::string *text = entry.value.as_string()) {
      TORVANE_TRY(Severity severity, severity_for_text(*text));
      config.insert(kind, severity);
    } else {
      // Converting to JSON lets the message show the value in the same compact form as the JSON
      // reader.
      return not_string_or_bool(toml_to_json(entry.value));
    }
  }
  return config;
}

Result<ErrorDisplayConfig> error_display_config_from_json(const nlohmann::json &value) {
  if (!value.is_object()) {
    return invalid_type(value, kExpectedTable);
  }
  ErrorDisplayConfig config;
  for (const auto &[key, entry] : value.items()) {
    TORVANE_TRY(ErrorKind kind, error_kind_from_name(key));
    if (entry.is_boolean()) {
      config.insert(kind, severity_for_flag(kind, entry.get<bool>()));
    } else if (entry.is_string()) {
      TORVANE_TRY(Severity severity, severity_for_text(entry.get_ref<const std::string &>()));
      config.insert(kind, severity);
    } else {
      // Null, numbers, arrays and nested objects all end here.
      return not_string_or_bool(entry);
    }
  }
  return config;
}

toml::table to_toml_table(const ErrorDisplayConfig &config) {
  toml::table table;
  for (const auto &[kind, severity] : config) table.insert(to_name(kind), to_name(severity));
  return table;
}

TomlTable to_toml_value_table(const ErrorDisplayConfig &config) {
  TomlTable table;
  for (const auto &[kind, severity] : config) {
    // Appending cannot create a duplicate key, because the iterator yields each set kind once.
    table.push_back(std::string(to_name(kind)), TomlValue(to_name(severity)));
  }
  return table;
}

} // namespace torvane
