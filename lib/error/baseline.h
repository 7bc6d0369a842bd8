// Baselines applied to and written from a run's diagnostics. Matching takes the diagnostics a
// baseline records out of the shown list ("baselined"): in the unordered modes by a set
// lookup of each diagnostic's key; in `column-ordered` by aligning, file by file, the rows'
// keys with the keys of the diagnostics sorted in source order (a line diff), so that a row
// matches at most one diagnostic and code moving up or down keeps its match. Rows that match
// nothing are stale. Writing turns diagnostics into rows (full or minimal) and replaces the
// file atomically.

#pragma once

#include "lib/error/baseline_file.h"
#include "lib/error/collector.h"

#include <filesystem>
#include <optional>
#include <span>
#include <variant>
#include <vector>

namespace torvane::error {

BaselineKey baseline_key_from_error(const Error &e, BaselineMatchingMode mode);

// Stable sort by (path text, range start, range end, kind).
void sort_by_source_position(std::vector<CollectedDiagnostic> &diagnostics);

// Moves the matched diagnostics from `diagnostics` to the end of `baselined`; returns one used
// flag per row of the index.
std::vector<bool> apply_baseline_index(const BaselineIndex &index,
                                       std::vector<CollectedDiagnostic> &diagnostics,
                                       std::vector<CollectedDiagnostic> &baselined);

// Positions of consecutive keys with equal paths.
std::vector<std::pair<std::string, std::vector<size_t>>>
group_by_path(std::span<const BaselineKey> keys);

// One-to-one, order-keeping matching of two key sequences (a line diff over the keys).
std::pair<std::vector<bool>, std::vector<bool>> align(std::span<const BaselineKey> rows,
                                                      std::span<const BaselineKey> diagnostics);

struct BaselineApplyResult {
  struct NoBaseline {};
  struct Missing {};
  struct Failed {
    torvane::Error error;
  };
  struct Applied {
    std::vector<BaselineError> rows;
    std::optional<Severity> min_severity;
    size_t stale_count = 0;
  };
  std::variant<NoBaseline, Missing, Failed, Applied> value;
};

struct ResolvedBaseline {
  size_t stale_count = 0;
  BaselineStatus status = BaselineStatus::NotConfigured;
  std::vector<BaselineError> rows;
  std::optional<Severity> min_severity;
};

// Reads the baseline at `path` (if any) and applies it to `shown`. `checked_paths` are the
// module paths of the run (used, with tracking, to tell stale rows from rows of files that
// were not checked).
BaselineApplyResult apply_baseline(std::span<const std::filesystem::path> checked_paths,
                                   std::vector<CollectedDiagnostic> &shown,
                                   std::vector<CollectedDiagnostic> &baselined,
                                   const std::optional<std::filesystem::path> &path,
                                   const std::filesystem::path &base, BaselineMatchingMode mode,
                                   bool track_stale);

// A failure while regenerating is reported on standard error and treated as missing.
Result<ResolvedBaseline> resolve(BaselineApplyResult result, bool regenerating);

// Sorts in source order; in `column-ordered` also drops diagnostics equal in path, range and
// kind to the one before.
void prepare_baseline_rows(std::vector<CollectedDiagnostic> &diagnostics,
                           BaselineMatchingMode mode);

BaselineErrors baseline_rows(const std::filesystem::path &base,
                             std::span<const CollectedDiagnostic> diagnostics,
                             BaselineMatchingMode mode, BaselineFormat format,
                             Severity min_severity);

Status write_baseline_errors_to_file(const std::filesystem::path &path,
                                     const std::filesystem::path &base,
                                     std::span<const CollectedDiagnostic> diagnostics,
                                     BaselineMatchingMode mode, BaselineFormat format,
                                     Severity min_severity);

} // namespace torvane::error
