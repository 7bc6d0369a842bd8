/*
 * Converts between interned paths and JSON, giving bad input back as an error Result that names
 * the problem.
 */
#include "graph/interned_path.h"

#include "graph/glob_config.h"
#include "util/line_index.h"

#include <nlohmann/json.hpp>

namespace torvane {

Result<std::string> InternedPath::to_json() const {
  const std::string &text = as_path().native();
  // Checked first because `dump()` in its default strict mode throws on invalid UTF-8.
  if (!is_valid_utf8(text)) return Error("path contains invalid UTF-8 characters");
  return nlohmann::json(text).dump();
}

Result<std::vector<InternedPath>> interned_paths_from_json(const nlohmann::json &value) {
  if (!value.is_array()) {
    return Error::format("invalid type: {}, expected a sequence", describe_json_value(value));
  }
  if (value.empty()) return Error("invalid length 0, expected a non-empty list");
  std::vector<InternedPath> out;
  out.reserve(value.size());
  // The first element that is not a string fails the whole list, so callers never get a partial
  // one.
  for (const nlohmann::json &element : value) {
    if (!element.is_string()) {
      return Error::format("invalid type: {}, expected a path", describe_json_value(element));
    }
    out.push_back(InternedPath::from_path(element.get_ref<const std::string &>()));
  }
  return out;
}

} // namespace torvane
