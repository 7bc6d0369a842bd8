/*
 * Turns JSON and TOML values into globs, and globs back into TOML text. Both readers work the same
 * way: check the kind of value, parse each string through `glob_from_text`, and build the refusal
 * from a description of what was found. The first element that fails ends the whole list with its
 * own error, so no partial list is returned. The writers quote each pattern, and quote the key
 * only when TOML needs it.
 */
#include "graph/glob_config.h"

#include "ordered_containers/debug.h"
#include "util/json_text.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <sstream>

namespace torvane {

namespace {

Error invalid_type(const std::string &found, std::string_view expected) {
  return Error::format("invalid type: {}, expected {}", found, expected);
}

std::string describe_float(double value) {
  // Whole numbers below 1e16 keep one decimal, so 2.0 reads `2.0` and can't be taken for an
  // integer. Fractions such as 1.5, larger numbers, infinities and NaN use fmt's shortest form.
  if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e16) {
    return fmt::format("floating point `{:.1f}`", value);
  }
  return fmt::format("floating point `{}`", value);
}

Result<Glob> glob_from_text(std::string_view text) {
  Result<Glob> glob = Glob::parse(text);
  if (glob) return glob;
  return Error::format("Failed to deserialize as Glob: {}", glob.error().message());
}

// The TOML text of a date, time or date-time value.
std::string date_text(const toml::node &value) {
  // A node of another kind leaves the text empty, so callers test for the three date kinds first.
  std::ostringstream text;
  if (auto dt = value.as_date_time()) {
    text << *dt;
  } else if (auto d = value.as_date()) {
    text << *d;
  } else if (auto t = value.as_time()) {
    text << *t;
  }
  return text.str();
}

bool is_bare_key(std::string_view key) {
  if (key.empty()) return false;
  for (char c : key) {
    // The cast matters because `isalnum` is undefined for negative values, which a plain `char`
    // can hold for non-ASCII bytes.
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-')) return false;
  }
  return true;
}

} // namespace

std::string describe_json_value(const nlohmann::json &value) {
  switch (value.type()) {
  case nlohmann::json::value_t::string:
    return "string " + debug_string(value.get_ref<const std::string &>());
  case nlohmann::json::value_t::number_integer:
    return fmt::format("integer `{}`", value.get<int64_t>());
  // Kept apart from the signed case: a number above the `int64_t` maximum, such as
  // 18446744073709551615, would otherwise print as negative.
  case nlohmann::json::value_t::number_unsigned:
    return fmt::format("integer `{}`", value.get<uint64_t>());
  case nlohmann::json::value_t::number_float:
    return describe_float(value.get<double>());
  case nlohmann::json::value_t::boolean:
    return fmt::format("boolean `{}`", value.get<bool>());
  case nlohmann::json::value_t::array:
    return "sequence";
  case nlohmann::json::value_t::object:
    return "map";
  case nlohmann::json::value_t::null:
  case nlohmann::json::value_t::discarded:
    return "null";
  case nlohmann::json::value_t::binary:
    return "byte array";
  }
  return "null";
}

std::string describe_toml_value(const toml::node &value, bool value_tree) {
  if (auto s = value.as_string()) return "string " + debug_string(s->get());
  if (auto i = value.as_integer()) return fmt::format("integer `{}`", i->get());
  if (auto f = value.as_floating_point()) return describe_float(f->get());
  if (auto b = value.as_boolean()) return fmt::format("boolean `{}`", b->get());
  if (value.is_array()) return "sequence";
  if (value.is_date_time() || value.is_date() || value.is_time()) {
    // Matches `glob_from_toml`, which accepts such a value as text in a merged tree. Where a list
    // is expected it is still refused, but described as a string.
    if (value_tree) return "string " + debug_string(date_text(value));
    return "map";
  }
  return "map";
}

Result<Glob> glob_from_json(const nlohmann::json &value) {
  // The kind is checked before `get_ref`, which throws when the value is not a string.
  if (!value.is_string()) return invalid_type(describe_json_value(value), "glob");
  return glob_from_text(value.get_ref<const std::string &>());
}

Result<Globs> globs_from_json(const nlohmann::json &value) {
  if (!value.is_array()) return invalid_type(describe_json_value(value), "a sequence");
  std::vector<Glob> globs;
  globs.reserve(value.size());
  for (const nlohmann::json &element : value) {
    TORVANE_TRY(Glob glob, glob_from_json(element));
    globs.push_back(std::move(glob));
  }
  return Globs(std::move(globs));
}

Result<std::optional<Globs>> optional_globs_from_json(const nlohmann::json &value) {
  // Null is a success holding no list, which differs from `[]`, a success holding an empty list. A
  // null inside an array is still refused, as an element that is not a glob.
  if (value.is_null()) return std::optional<Globs>();
  TORVANE_TRY(Globs globs, globs_from_json(value));
  return std::optional<Globs>(std::move(globs));
}

Result<Glob> glob_from_toml(const toml::node &value, bool value_tree) {
  if (auto s = value.as_string()) return glob_from_text(s->get());
  // Only a merged tree lets dates through. Elsewhere they fall to the refusal below and are
  // described as "map".
  if (value_tree && (value.is_date_time() || value.is_date() || value.is_time())) {
    return glob_from_text(date_text(value));
  }
  return invalid_type(describe_toml_value(value, value_tree), "glob");
}

Result<Globs> globs_from_toml(const toml::node &value, bool value_tree) {
  const toml::array *array = value.as_array();
  if (!array) return invalid_type(describe_toml_value(value, value_tree), "a sequence");
  std::vector<Glob> globs;
  globs.reserve(array->size());
  for (const toml::node &element : *array) {
    TORVANE_TRY(Glob glob, glob_from_toml(element, value_tree));
    globs.push_back(std::move(glob));
  }
  return Globs(std::move(globs));
}

toml::array globs_to_toml(const Globs &globs) {
  toml::array out;
  for (const Glob &glob : globs.globs()) out.push_back(glob.as_str());
  return out;
}

void write_globs_toml(std::string &out, std::string_view key, const Globs &globs, bool pretty) {
  // An empty key, or one with a character such as a dot or a space, must be quoted. A bare dot
  // would make TOML read a nested key.
  out += is_bare_key(key) ? std::string(key) : toml_quoted(key);
  out += " = [";
  const auto &list = globs.globs();
  // Lists of zero or one pattern stay on one line even in pretty mode: `key = []` or `key =
  // ["src"]`. The comma after the last pattern in the long form is valid in a TOML array.
  if (pretty && list.size() > 1) {
    out += '\n';
    for (const Glob &glob : list) {
      out += "    ";
      out += toml_quoted(glob.as_str());
      out += ",\n";
    }
  } else {
    for (size_t i = 0; i < list.size(); ++i) {
      if (i > 0) out += ", ";
      out += toml_quoted(list[i].as_str());
    }
  }
  out += "]\n";
}

void write_optional_globs_toml(std::string &out, std::string_view key,
                               const std::optional<Globs> &globs, bool pretty) {
  // A list that is set but empty is still written, as `key = []`, so unset and empty stay distinct
  // in the file.
  if (globs) write_globs_toml(out, key, *globs, pretty);
}

} // namespace torvane
