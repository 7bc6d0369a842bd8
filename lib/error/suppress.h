// Editing suppression comments in source files. `update_suppressions_in_files` either inserts
// "# torvane: ignore[codes]" comments for given errors (merging with comments already there,
// and placing them around multi-line statements so that they cover the error) or applies the
// edits carried by unused-suppression reports. Every file is read, parsed and edited in
// memory first; files are written at the very end, each replaced atomically with its line
// breaks, encoding and permissions kept. In removal mode nothing is written once any file
// failed.
//
// `suppress_errors`, `remove_unused_ignores` and `remove_unused_ignores_from_serialized` are
// the entries the commands call; they report their outcome as info-level log events.

#pragma once

#include "lib/error/collector.h"
#include "lib/error/serialized.h"

#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace torvane::error {

// The serialized form of an error, or none for errors outside files on disk.
std::optional<SerializedError> serialized_error_from(const Error &e);

enum class CommentLocation : uint8_t { LineBefore, SameLine };
std::string_view to_name(CommentLocation location);
std::string_view help_text(CommentLocation location);

enum class UnusedIgnoreKind : uint8_t { Torvane, Type, All };
std::string_view to_name(UnusedIgnoreKind kind);
std::string_view help_text(UnusedIgnoreKind kind);

// Files in order of their first error, each with its errors in input order.
using SuppressionFileMap =
    std::vector<std::pair<std::filesystem::path, std::vector<SerializedError>>>;
SuppressionFileMap group_by_file(std::vector<SerializedError> errors);

struct SuppressionUpdateResult {
  std::vector<std::pair<std::filesystem::path, torvane::Error>> failures;
  std::vector<std::filesystem::path> written_files;
  size_t removed_count = 0;
};

// Where info-level outcome messages go; by default the log.
using OutcomeLog = std::function<void(const std::string &)>;

SuppressionUpdateResult update_suppressions_in_files(const SuppressionFileMap &files,
                                                     CommentLocation location, bool removal,
                                                     const OutcomeLog &log = nullptr);

// Fails when some file could not be edited (the others are written), with the first one's cause.
Status suppress_errors(std::vector<SerializedError> errors, CommentLocation location,
                       const OutcomeLog &log = nullptr);
Result<size_t> remove_unused_ignores(std::span<const Error> errors, UnusedIgnoreKind kind,
                                     const OutcomeLog &log = nullptr);
Result<size_t> remove_unused_ignores_from_serialized(std::vector<SerializedError> errors,
                                                     UnusedIgnoreKind kind,
                                                     const OutcomeLog &log = nullptr);

} // namespace torvane::error
