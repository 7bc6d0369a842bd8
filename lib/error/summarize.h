// The two optional reports on standard error after a check: the error counts (one line per
// kind, most frequent first, up to a limit) and the error summary (the 30 files with the most
// diagnostics, each with its kinds, then every kind with its total). Every diagnostic given
// counts, whatever its severity.

#pragma once

#include "lib/error/collector.h"

#include <span>
#include <string>
#include <utility>
#include <vector>

namespace torvane::error {

// (kind, count) in order of first occurrence, then sorted by count ascending (stable).
std::vector<std::pair<ErrorKind, size_t>>
count_error_kinds(std::span<const CollectedDiagnostic> errors);

// The lines each report prints, each ending in "\n".
std::vector<std::string> error_count_lines(std::span<const CollectedDiagnostic> errors,
                                           size_t limit);
std::vector<std::string> error_summary_lines(std::span<const CollectedDiagnostic> errors);

// Print those lines on standard error, one write each; a failed write is fatal ("failed
// printing to stderr: {}"). `limit` 0 means every kind.
void print_error_counts(std::span<const CollectedDiagnostic> errors, size_t limit);
void print_error_summary(std::span<const CollectedDiagnostic> errors);

} // namespace torvane::error
