// `SerializedError`: the self-contained form of a diagnostic on which suppression editing
// works: the file, the 0-based line, the kind's name and, for an unused suppression, the edit
// that removes it. Built from an `Error` after a run, or read from the JSON list that the
// suppress command takes. Never written.

#pragma once

#include "python_model/suppression.h"
#include "util/result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torvane {

struct SerializedSuppressionEdit {
  Tool tool = Tool::Torvane;
  // Byte offsets within the line, end exclusive.
  uint64_t start = 0;
  uint64_t end = 0;
  // The text that must stand in [start, end) for the edit to apply.
  std::string expected;
  // Empty to remove the comment.
  std::string replacement;
  friend bool operator==(const SerializedSuppressionEdit &,
                         const SerializedSuppressionEdit &) = default;
};

struct SerializedError {
  std::filesystem::path path;
  // 0-based physical line.
  uint64_t line = 0;
  std::string name;
  std::optional<SerializedSuppressionEdit> suppression_edit;
  friend bool operator==(const SerializedError &, const SerializedError &) = default;

  // False for "reveal-type", "unused-ignore" and "unused-type-ignore".
  bool is_suppressable() const;
};

// A JSON array of serialized errors, each an object (keys in any order, unknown keys ignored,
// `suppression_edit` absent or null for none) or an array of three or four elements in field
// order. Any failure rejects the whole text.
Result<std::vector<SerializedError>> serialized_errors_from_json(std::string_view text);

} // namespace torvane
