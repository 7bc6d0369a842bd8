/*
 * Reads a JSON array into SerializedError values and gives up at the first element that does not
 * fit. The text is parsed once, then each element goes through read_error, which hands a
 * suppression edit on to read_optional_edit and read_edit. Both records come as an object or as a
 * positional array, and both forms fill the same struct. The parsed document travels along with
 * every value because it supplies the position that ends up in an error message and knows which
 * keys were repeated.
 */
#include "lib/error/serialized.h"

#include "lib/error/internal/json.h"

#include <fmt/format.h>

#include <array>

namespace torvane {

using nlohmann::json;

namespace {

// The error is placed at the object that lacks the key, since there is no value of its own to
// point to.
Error missing(const error_internal::ParsedJson &doc, const json &object, std::string_view key) {
  return doc.at(object, fmt::format("missing field `{}`", key));
}
Error invalid(const error_internal::ParsedJson &doc, const json &v, std::string_view expected) {
  return doc.at(v, error_internal::invalid_type(v, expected).message());
}

// The errors made here carry no position, so callers wrap the result in doc.located together with
// the value. The string check has to come first because get<std::string>() throws on another JSON
// type.
Result<Tool> read_tool(const json &v) {
  if (!v.is_string()) return error_internal::invalid_type(v, "enum Tool");
  return tool_from_str(v.get<std::string>());
}

Result<SerializedSuppressionEdit> read_edit(const error_internal::ParsedJson &doc, const json &v,
                                            int depth) {
  constexpr std::string_view kExpect = "struct SerializedSuppressionEdit";
  SerializedSuppressionEdit edit;
  if (v.is_array()) {
    // Both length checks must stay ahead of v[0] to v[4]: indexing a const JSON array past its end
    // is undefined.
    if (v.size() < 5)
      return doc.at(
          v, fmt::format("invalid length {}, expected {} with 5 elements", v.size(), kExpect));
    if (v.size() > 5)
      return doc.at(v,
                    fmt::format("invalid length {}, expected fewer elements in array", v.size()));
    TORVANE_TRY(edit.tool, doc.located(read_tool(v[0]), v[0]));
    TORVANE_TRY(edit.start, doc.located(error_internal::read_u64(v[1]), v[1]));
    TORVANE_TRY(edit.end, doc.located(error_internal::read_u64(v[2]), v[2]));
    TORVANE_TRY(edit.expected, doc.located(error_internal::read_string(v[3]), v[3]));
    TORVANE_TRY(edit.replacement, doc.located(error_internal::read_string(v[4]), v[4]));
    return edit;
  }
  if (!v.is_object()) return invalid(doc, v, kExpect);
  // Tracks presence apart from the values, because a default such as start 0 or an empty
  // replacement is also valid input. The indices follow kKeys, and the switch cases below rely on
  // that same order.
  std::array<bool, 5> seen{};
  constexpr std::array<std::string_view, 5> kKeys = {"tool", "start", "end", "expected",
                                                     "replacement"};
  for (const auto &[key, value] : v.items()) {
    size_t k = 0;
    while (k < kKeys.size() && kKeys[k] != key) ++k;
    // Unknown keys leave before the duplicate check, so repeating one of them is not an error.
    if (k == kKeys.size()) continue;
    // A parsed object holds one value per key, so this loop cannot meet a repeat itself. The
    // document is asked instead, by nesting depth and key.
    if (doc.is_duplicate(depth, key)) return doc.duplicate_at(v, key);
    seen[k] = true;
    switch (k) {
    case 0: {
      TORVANE_TRY(edit.tool, doc.located(read_tool(value), value));
      break;
    }
    case 1: {
      TORVANE_TRY(edit.start, doc.located(error_internal::read_u64(value), value));
      break;
    }
    case 2: {
      TORVANE_TRY(edit.end, doc.located(error_internal::read_u64(value), value));
      break;
    }
    case 3: {
      TORVANE_TRY(edit.expected, doc.located(error_internal::read_string(value), value));
      break;
    }
    default: {
      TORVANE_TRY(edit.replacement, doc.located(error_internal::read_string(value), value));
      break;
    }
    }
  }
  // Names the first absent key in kKeys order, whatever the order in the text: with both "start"
  // and "end" absent, "start" is reported.
  for (size_t k = 0; k < kKeys.size(); ++k)
    if (!seen[k]) return missing(doc, v, kKeys[k]);
  return edit;
}

Result<std::optional<SerializedSuppressionEdit>>
read_optional_edit(const error_internal::ParsedJson &doc, const json &v, int depth) {
  // An explicit null gives the same empty optional as leaving the field out.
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
    // Three elements are enough because the trailing edit may be left off; the message still names
    // four, the full field count.
    if (v.size() < 3)
      return doc.at(
          v, fmt::format("invalid length {}, expected {} with 4 elements", v.size(), kExpect));
    if (v.size() > 4)
      return doc.at(v,
                    fmt::format("invalid length {}, expected fewer elements in array", v.size()));
    TORVANE_TRY(std::string path, doc.located(error_internal::read_string(v[0]), v[0]));
    out.path = path;
    TORVANE_TRY(out.line, doc.located(error_internal::read_u64(v[1]), v[1]));
    TORVANE_TRY(out.name, doc.located(error_internal::read_string(v[2]), v[2]));
    if (v.size() == 4) {
      // Not wrapped in doc.located as the other fields are, because read_edit already places its
      // own errors.
      TORVANE_TRY(out.suppression_edit, read_optional_edit(doc, v[3], 3));
    }
    return out;
  }
  if (!v.is_object()) return invalid(doc, v, kExpect);
  bool has_path = false, has_line = false, has_name = false;
  for (const auto &[key, value] : v.items()) {
    // Only the four known keys get past this line, which is why the last branch below can take the
    // key to be "suppression_edit" without testing it.
    if (key != "path" && key != "line" && key != "name" && key != "suppression_edit") continue;
    if (doc.is_duplicate(2, key)) return doc.duplicate_at(v, key);
    if (key == "path") {
      TORVANE_TRY(std::string path, doc.located(error_internal::read_string(value), value));
      out.path = path;
      has_path = true;
    } else if (key == "line") {
      TORVANE_TRY(out.line, doc.located(error_internal::read_u64(value), value));
      has_line = true;
    } else if (key == "name") {
      TORVANE_TRY(out.name, doc.located(error_internal::read_string(value), value));
      has_name = true;
    } else {
      TORVANE_TRY(out.suppression_edit, read_optional_edit(doc, value, 3));
    }
  }
  // The edit has no flag because its absence is legal. The other three are checked in field order,
  // so an empty object reports "path".
  if (!has_path) return missing(doc, v, "path");
  if (!has_line) return missing(doc, v, "line");
  if (!has_name) return missing(doc, v, "name");
  return out;
}

} // namespace

bool SerializedError::is_suppressable() const {
  return name != "reveal-type" && name != "unused-ignore" && name != "unused-type-ignore";
}

Result<std::vector<SerializedError>> serialized_errors_from_json(std::string_view text) {
  TORVANE_TRY(auto doc, error_internal::parse_json(text));
  // A lone object is refused too, even if it would be a valid element. An empty array passes and
  // gives an empty list.
  if (!doc.value.is_array()) return invalid(doc, doc.value, "a sequence");
  std::vector<SerializedError> out;
  out.reserve(doc.value.size());
  for (const json &item : doc.value) {
    TORVANE_TRY(auto e, read_error(doc, item));
    out.push_back(std::move(e));
  }
  return out;
}

} // namespace torvane
