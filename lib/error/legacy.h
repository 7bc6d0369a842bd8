// The legacy JSON record of one diagnostic (`LegacyError`): the element of the `json` output,
// of the build-tool checks' result files, and a valid baseline row. Also `relative_path`,
// which the records and the baseline rows share, and the piece renderer of the `json`
// document.

#pragma once

#include "lib/error/collector.h"
#include "lib/error/internal/json.h"
#include "lib/error/output_support.h"

#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace torvane::error {

struct LegacyError {
  uint64_t line = 0;
  uint64_t column = 0;
  uint64_t stop_line = 0;
  uint64_t stop_column = 0;
  std::string path;
  int32_t code = -2;
  std::string name;
  std::string description;
  std::string concise_description;
  Severity severity = Severity::Error;
  std::optional<bool> baselined;
  bool suppressed = false;
  std::optional<uint64_t> cell;

  friend bool operator==(const LegacyError &, const LegacyError &) = default;

  static LegacyError with_path(std::string path, const CollectedDiagnostic &d);
  static LegacyError with_path(std::string path, const Error &e) {
    return with_path(std::move(path), CollectedDiagnostic{&e, e.severity(), e.baseline_status()});
  }
  error_internal::OrderedJson to_json() const;
  // The pretty form inside the `json` document: "{", one member per line indented by six
  // spaces, "    }" (the same text as `to_json` indented by four more spaces after each line
  // break), written directly.
  void append_indented_json(std::string &out) const;
};

struct LegacyErrors {
  std::vector<LegacyError> errors;

  static LegacyErrors from_errors(const std::filesystem::path &relative_to,
                                  std::span<const CollectedDiagnostic> records);
  // The same list, built on the work pool.
  static LegacyErrors from_errors_parallel(const std::filesystem::path &relative_to,
                                           std::span<const CollectedDiagnostic> records);
  // {"errors": [...]} as two-space pretty JSON.
  std::string to_json_text() const;

  // The whole `json` document (see output.h).
  static Status write_json(Writer &out, const std::filesystem::path &relative_to,
                           std::span<const CollectedDiagnostic> records);
  // The records of one piece of that document, each indented by four spaces, separated by
  // ",\n".
  static std::string render_piece(const std::filesystem::path &relative_to,
                                  std::span<const CollectedDiagnostic> records);
};

// `path` relative to `base` (both made absolute lexically first): ".." for each remaining
// component of the base, then the rest of the path, joined by "/"; invalid UTF-8 replaced and
// backslashes turned into slashes.
std::string relative_path(const std::filesystem::path &base, const std::filesystem::path &path);

} // namespace torvane::error
