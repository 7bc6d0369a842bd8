/*
 * Turns parsed JSON and TOML values into the short phrases and text that error messages quote.
 * Both describe functions switch on the value's type, quoting most scalars and naming containers
 * without looking inside. Strings and floats of either format pass through the same helpers, so
 * the two read alike. The TOML conversion recurses through the tree and writes dates and times as
 * text, because JSON has no type for them. No state is kept between calls.
 */
#include "util/value_description.h"

#include "util/check.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <toml++/toml.h>

#include <cmath>

namespace torvane {

namespace {

// Floats keep a decimal point so that 1.0 does not read as an integer.
std::string float_text(double value) {
  std::string text = fmt::format("{}", value);
  // 3.0 formats as "3" and becomes "3.0", while "1e+30" already reads as a float. The finite check
  // keeps "inf" and "nan" from turning into "inf.0" and "nan.0".
  if (std::isfinite(value) && text.find_first_of(".eE") == std::string::npos) text += ".0";
  return text;
}

// Dumping the text as a JSON string adds the quotes and escapes control characters, so a value
// with a newline still fits on one line of a message.
std::string json_quoted(std::string_view text) { return compact_json(nlohmann::json(text)); }

std::string date_text(const toml::date &date) {
  return fmt::format("{:04}-{:02}-{:02}", date.year, date.month, date.day);
}

std::string time_text(const toml::time &time) {
  std::string text = fmt::format("{:02}:{:02}:{:02}", time.hour, time.minute, time.second);
  if (time.nanosecond != 0) {
    // Padding to nine digits keeps leading zeros in place: 50000000 gives "050000000", trimmed to
    // "05" and appended as ".05". The test for zero above ensures a nonzero digit to stop at;
    // otherwise the erase would leave a bare dot.
    std::string fraction = fmt::format("{:09}", time.nanosecond);
    fraction.erase(fraction.find_last_not_of('0') + 1);
    text += "." + fraction;
  }
  return text;
}

std::string date_time_text(const toml::date_time &value) {
  std::string text = date_text(value.date) + "T" + time_text(value.time);
  // A local date-time has no offset and gets no suffix, which keeps it distinct from UTC with its
  // "Z".
  if (value.offset) {
    const int minutes = value.offset->minutes;
    if (minutes == 0) {
      text += "Z";
    } else {
      // The sign is split off before dividing, as both `/` and `%` would carry it. An offset of
      // -330 gives "-05:30", and -30 gives "-00:30", where the zero hour alone could not show a
      // sign.
      const int magnitude = minutes < 0 ? -minutes : minutes;
      text += fmt::format("{}{:02}:{:02}", minutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
    }
  }
  return text;
}

} // namespace

std::string compact_json(const nlohmann::json &value) {
  // An indent of -1 puts everything on one line, and false leaves non-ASCII characters unescaped.
  // The library's default error handler would throw on invalid UTF-8.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string describe_json(const nlohmann::json &value) {
  switch (value.type()) {
  case nlohmann::json::value_t::null:
    return "null";
  case nlohmann::json::value_t::boolean:
    return fmt::format("boolean `{}`", value.get<bool>());
  case nlohmann::json::value_t::number_integer:
    return fmt::format("integer `{}`", value.get<int64_t>());
  // Unsigned integers have their own case because values above the int64_t maximum would come out
  // negative if read as signed.
  case nlohmann::json::value_t::number_unsigned:
    return fmt::format("integer `{}`", value.get<uint64_t>());
  case nlohmann::json::value_t::number_float:
    return fmt::format("floating point `{}`", float_text(value.get<double>()));
  case nlohmann::json::value_t::string:
    return "string " + json_quoted(value.get_ref<const std::string &>());
  case nlohmann::json::value_t::array:
    return "sequence";
  case nlohmann::json::value_t::object:
    return "map";
  case nlohmann::json::value_t::binary:
    return "byte array";
  case nlohmann::json::value_t::discarded:
    return "discarded value";
  }
  TORVANE_UNREACHABLE("unknown value type");
}

std::string describe_toml(const toml::node &value) {
  switch (value.type()) {
  case toml::node_type::table:
    return "map";
  case toml::node_type::array:
    return "sequence";
  case toml::node_type::string:
    return "string " + json_quoted(value.as_string()->get());
  case toml::node_type::integer:
    return fmt::format("integer `{}`", value.as_integer()->get());
  case toml::node_type::floating_point:
    return fmt::format("floating point `{}`", float_text(value.as_floating_point()->get()));
  case toml::node_type::boolean:
    return fmt::format("boolean `{}`", value.as_boolean()->get());
  // The three date and time kinds share one word and, unlike the other scalars, are described
  // without their value.
  case toml::node_type::date:
  case toml::node_type::time:
  case toml::node_type::date_time:
    return "datetime";
  case toml::node_type::none:
    return "nothing";
  }
  TORVANE_UNREACHABLE("unknown value type");
}

nlohmann::json toml_to_json(const toml::node &value) {
  switch (value.type()) {
  case toml::node_type::table: {
    // Starting from an explicit object makes an empty table `{}`; a default-constructed value
    // would stay null. The array case does the same for `[]`.
    nlohmann::json out = nlohmann::json::object();
    for (const auto &[key, child] : *value.as_table())
      out[std::string(key.str())] = toml_to_json(child);
    return out;
  }
  case toml::node_type::array: {
    nlohmann::json out = nlohmann::json::array();
    for (const toml::node &child : *value.as_array()) out.push_back(toml_to_json(child));
    return out;
  }
  case toml::node_type::string:
    return value.as_string()->get();
  case toml::node_type::integer:
    return value.as_integer()->get();
  // TOML allows inf and nan. They stay floats here, but the JSON library writes non-finite numbers
  // as null when dumping.
  case toml::node_type::floating_point:
    return value.as_floating_point()->get();
  case toml::node_type::boolean:
    return value.as_boolean()->get();
  case toml::node_type::date:
    return date_text(value.as_date()->get());
  case toml::node_type::time:
    return time_text(value.as_time()->get());
  case toml::node_type::date_time:
    return date_time_text(value.as_date_time()->get());
  case toml::node_type::none:
    return nullptr;
  }
  TORVANE_UNREACHABLE("unknown TOML node type");
}

Error invalid_type(const nlohmann::json &value, std::string_view expected) {
  return Error::format("invalid type: {}, expected {}", describe_json(value), expected);
}

} // namespace torvane
