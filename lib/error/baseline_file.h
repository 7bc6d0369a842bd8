// The baseline file: the diagnostics a project has accepted for now, as JSON
//
//   {
//     "min_severity": "error",            (column-ordered mode only)
//     "errors": [
//       {"column": 5, "path": "src/a.py", "name": "bad-return",
//        "concise_description": "...", "severity": "error", "cell": 2}
//     ]
//   }
//
// Rows hold no line: a row matches a diagnostic by file, kind and either the start column or
// the headline (`BaselineMatchingMode`), so a diagnostic that moves to another line still
// matches. This file reads the rows, builds their comparable keys (`BaselineKey`) and the index
// over them, and writes a file atomically. Matching diagnostics against the index and turning
// diagnostics into rows live in baseline.h.

#pragma once

#include "config/error_kind.h"
#include "config/output_settings.h"
#include "util/result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

namespace torvane {

struct BaselineError {
  std::optional<uint64_t> column;
  std::string path;
  std::string name;
  std::optional<std::string> concise_description;
  std::optional<Severity> severity;
  std::optional<uint64_t> cell;
  friend bool operator==(const BaselineError &, const BaselineError &) = default;
};

struct BaselineErrors {
  std::optional<Severity> min_severity;
  std::vector<BaselineError> errors;
  friend bool operator==(const BaselineErrors &, const BaselineErrors &) = default;

  // Reads the document; failures name the member ("missing field `errors`", "duplicate field
  // `path`", "invalid type: ..., expected struct BaselineError") or the reader's position.
  static Result<BaselineErrors> from_json_text(std::string_view text);
  // The exact text of the file: two-space pretty JSON, members in field order, absent
  // optional members left out, no final line break.
  std::string to_json_text() const;
};

struct BaselineKey {
  struct Column {
    uint64_t column;
    friend bool operator==(const Column &, const Column &) = default;
  };
  struct ConciseDescription {
    std::string text;
    friend bool operator==(const ConciseDescription &, const ConciseDescription &) = default;
  };

  std::string path;
  std::string kind_name;
  std::variant<Column, ConciseDescription> detail;

  friend bool operator==(const BaselineKey &, const BaselineKey &) = default;
  size_t hash() const;
};

struct BaselineKeyHash {
  size_t operator()(const BaselineKey &key) const { return key.hash(); }
};

// The path made absolute against `base` (lexically), invalid UTF-8 replaced, backslashes
// turned into forward slashes.
std::string normalize_baseline_path(const std::filesystem::path &path,
                                    const std::filesystem::path &base);

struct BaselineIndex {
  struct ByPath {
    std::unordered_map<std::string, std::vector<size_t>> rows;
    std::optional<Severity> min_severity;
  };
  using Set = std::unordered_set<BaselineKey, BaselineKeyHash>;

  std::vector<BaselineKey> keys;
  std::variant<Set, ByPath> lookup;
  BaselineMatchingMode mode = BaselineMatchingMode::Column;

  // Fails on the first row without the detail the mode needs.
  static Result<BaselineIndex> new_(const BaselineErrors &file, const std::filesystem::path &base,
                                    BaselineMatchingMode mode);
};

// Knows which diagnostics are baselined; keeps no rows.
struct BaselineProcessor {
  BaselineIndex index;
  static Result<BaselineProcessor>
  from_json(std::string_view text, const std::filesystem::path &base, BaselineMatchingMode mode);
};

// Also keeps the rows, to tell which were used.
struct TrackedBaselineProcessor {
  std::vector<BaselineError> rows;
  BaselineIndex index;
  std::optional<Severity> min_severity;
  static Result<TrackedBaselineProcessor>
  from_json(std::string_view text, const std::filesystem::path &base, BaselineMatchingMode mode);
};

// Replaces the file at `path` with `file` through a temporary file in the same directory,
// keeping the old file's permission bits, synchronised before the rename. With `expected`,
// the write is abandoned (returning true) when the file no longer holds exactly that text.
// Failures come inside "while writing baseline to `{}`"; nothing is left behind.
Result<bool> write_baseline_file(const std::filesystem::path &path, const BaselineErrors &file,
                                 std::optional<std::string_view> expected = std::nullopt);

} // namespace torvane
