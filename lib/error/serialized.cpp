#include "lib/error/serialized.h"

#include "lib/error/internal/json.h"

#include <fmt/format.h>

#include <array>

namespace torvane {

using nlohmann::json;

namespace {

Error duplicate(std::string_view key) { return Error(fmt::format("duplicate field `{}`", key)); }
Error missing(std::string_view key) { return Error(fmt::format("missing field `{}`", key)); }

Result<Tool> read_tool(const json &v) {
  if (!v.is_string()) return error_internal::invalid_type(v, "enum Tool");
  return tool_from_str(v.get<std::string>());
}

Result<SerializedSuppressionEdit> read_edit(const error_internal::ParsedJson &doc, const json &v,
                                            int depth) {
  constexpr std::string_view kExpect = "struct SerializedSuppressionEdit";
  SerializedSuppressionEdit edit;
  if (v.is_array()) {
    if (v.size() < 5)
      return Error(
          fmt::format("invalid length {}, expected {} with 5 elements", v.size(), kExpect));
    if (v.size() > 5)
      return Error(fmt::format("invalid length {}, expected fewer elements in array", v.size()));
    TORVANE_TRY(edit.tool, read_tool(v[0]));
    TORVANE_TRY(edit.start, error_internal::read_u64(v[1]));
    TORVANE_TRY(edit.end, error_internal::read_u64(v[2]));
    TORVANE_TRY(edit.expected, error_internal::read_string(v[3]));
    TORVANE_TRY(edit.replacement, error_internal::read_string(v[4]));
    return edit;
  }
  if (!v.is_object()) return error_internal::invalid_type(v, kExpect);
  std::array<bool, 5> seen{};
  constexpr std::array<std::string_view, 5> kKeys = {"tool", "start", "end", "expected",
                                                     "replacement"};
  for (const auto &[key, value] : v.items()) {
    size_t k = 0;
    while (k < kKeys.size() && kKeys[k] != key) ++k;
    if (k == kKeys.size()) continue;
    if (doc.is_duplicate(depth, key)) return duplicate(key);
    seen[k] = true;
    switch (k) {
    case 0: {
      TORVANE_TRY(edit.tool, read_tool(value));
      break;
    }
    case 1: {
      TORVANE_TRY(edit.start, error_internal::read_u64(value));
      break;
    }
    case 2: {
      TORVANE_TRY(edit.end, error_internal::read_u64(value));
      break;
    }
    case 3: {
      TORVANE_TRY(edit.expected, error_internal::read_string(value));
      break;
    }
    default: {
      TORVANE_TRY(edit.replacement, error_internal::read_string(value));
      break;
    }
    }
  }
  for (size_t k = 0; k < kKeys.size(); ++k)
    if (!seen[k]) return missing(kKeys[k]);
  return edit;
}

Result<std::optional<SerializedSuppressionEdit>>
read_optional_edit(const error_internal::ParsedJson &doc, const json &v, int depth) {
  if (v.is_null()) return std::optional<SerializedSuppressionEdit>();
  TORVANE_TRY(auto edit, read_edit(doc, v, depth));
  return std::optional<SerializedSuppressionEdit>(std::move(edit));
}

Result<SerializedError> read_error(const error_internal::ParsedJson &doc, const json &v) {
  constexpr std::string_view kExpect = "struct SerializedError";
  SerializedError out;
  // Elements of the top-level array sit at depth 2 when they are objects, and an edit object
  // inside one at depth 3 (inside an array form, also 3).
  if (v.is_array()) {
    if (v.size() < 3)
      return Error(
          fmt::format("invalid length {}, expected {} with 4 elements", v.size(), kExpect));
    if (v.size() > 4)
      return Error(fmt::format("invalid length {}, expected fewer elements in array", v.size()));
    TORVANE_TRY(std::string path, error_internal::read_string(v[0]));
    out.path = path;
    TORVANE_TRY(out.line, error_internal::read_u64(v[1]));
    TORVANE_TRY(out.name, error_internal::read_string(v[2]));
    if (v.size() == 4) {
      TORVANE_TRY(out.suppression_edit, read_optional_edit(doc, v[3], 3));
    }
    return out;
  }
  if (!v.is_object()) return error_internal::invalid_type(v, kExpect);
  bool has_path = false, has_line = false, has_name = false;
  for (const auto &[key, value] : v.items()) {
    if (key != "path" && key != "line" && key != "name" && key != "suppression_edit") continue;
    if (doc.is_duplicate(2, key)) return duplicate(key);
    if (key == "path") {
      TORVANE_TRY(std::string path, error_internal::read_string(value));
      out.path = path;
      has_path = true;
    } else if (key == "line") {
      TORVANE_TRY(out.line, error_internal::read_u64(value));
      has_line = true;
    } else if (key == "name") {
      TORVANE_TRY(out.name, error_internal::read_string(value));
      has_name = true;
    } else {
      TORVANE_TRY(out.suppression_edit, read_optional_edit(doc, value, 3));
    }
  }
  if (!has_path) return missing("path");
  if (!has_line) return missing("line");
  if (!has_name) return missing("name");
  return out;
}

} // namespace

bool SerializedError::is_suppressable() const {
  return name != "reveal-type" && name != "unused-ignore" && name != "unused-type-ignore";
}

Result<std::vector<SerializedError>> serialized_errors_from_json(std::string_view text) {
  TORVANE_TRY(auto doc, error_internal::parse_json(text));
  if (!doc.value.is_array()) return error_internal::invalid_type(doc.value, "a sequence");
  std::vector<SerializedError> out;
  out.reserve(doc.value.size());
  for (const json &item : doc.value) {
    TORVANE_TRY(auto e, read_error(doc, item));
    out.push_back(std::move(e));
  }
  return out;
}

} // namespace torvane
