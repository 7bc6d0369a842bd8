// `Errors`: the diagnostics of a set of modules after a run, as the engine hands them over
// (one entry per module, sorted by module path), and the gathering every consumer asks of it:
// which diagnostics are shown, shown as hints, `reveal_type` output, suppressed by a comment
// or disabled by configuration, and with which severity (always from the configuration that
// governs the diagnostic's own file); which suppression comments did nothing (reported as
// `unused-ignore` / `unused-type-ignore` with an edit that removes them); the editor's view
// with per-configuration baselines; and the check of test expectations.
//
// Work over all modules runs on the work pool from 64 entries on; results are joined in entry
// order, so the output never depends on scheduling.

#pragma once

#include "config/config_file.h"
#include "config/error.h"
#include "lib/error/baseline.h"
#include "lib/error/collector.h"
#include "lib/error/ranges.h"
#include "ordered_containers/small_map.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace torvane::error {

// The configuration that governs a module, shared by identity among the files it governs: it
// gives each file its error settings (`ConfigFile::get_error_config`, an `ErrorConfig`), its
// baseline file and the baseline matching mode.
using ConfigRef = std::shared_ptr<const ConfigFile>;

struct ModuleErrorEntry {
  Module module;
  ModuleDiagnostics load_errors;
  ErrorStyle style = ErrorStyle::Delayed;
  std::optional<ModuleDiagnostics> parse_errors;
  std::optional<ModuleDiagnostics> binding_errors;
  std::optional<ModuleDiagnostics> solve_errors;
  std::shared_ptr<const ModuleRanges> module_ranges;
  ConfigRef config;
};

class Errors {
public:
  // Sorts the entries stably by module path.
  explicit Errors(std::vector<ModuleErrorEntry> entries);

  std::span<const ModuleErrorEntry> entries() const { return entries_; }

  SmallMap<ModulePath, ConfigRef> config_by_path() const;

  // Nothing for a module whose style is `Never`.
  std::optional<BorrowedCollectedErrors> collect_module_error_refs(const ModuleErrorEntry &m) const;
  CollectedErrors collect_errors() const;

  // Appends `b` to `a` and sorts by (module name text, module path, range start, range end,
  // position).
  static std::vector<Error> merge_display_errors(std::vector<Error> a, std::vector<Error> b);
  static std::vector<CollectedDiagnostic> merge_display_errors(std::vector<CollectedDiagnostic> a,
                                                               std::vector<CollectedDiagnostic> b);

  // The five lists of every module and the unused-ignore errors of every module.
  std::pair<BorrowedCollectedErrors, std::vector<Error>>
  collect_error_refs_with_unused_ignores() const;
  // Those that are shown: not self-suppressed, governed by a configuration, not ignored.
  std::vector<CollectedDiagnostic> shown_unused_ignore_errors(std::span<const Error> errors) const;
  // (module path, range of the whole-comment removal) of every own-tool comment that names
  // `unused-ignore`.
  std::vector<std::pair<ModulePath, py::TextRange>> self_suppressed_unused_ignore_ranges() const;
  // The unused ignores of an earlier `collect_errors`, as shown, hints and disabled lists.
  CollectedErrors collect_unused_ignore_errors_for_display(const CollectedErrors &errors) const;
  std::vector<Error> collect_unused_ignore_errors_from(const ModuleErrorEntry &m,
                                                       std::span<const Error *const> errors) const;

  // The editor's diagnostics: (published, baselined). `unused` receives the unused-ignore
  // errors (replaced wholesale) and must outlive the result.
  std::pair<std::vector<CollectedDiagnostic>, std::vector<CollectedDiagnostic>>
  collect_lsp_error_refs_with_baselines(std::vector<Error> &unused) const;

  // Compares every module's shown and reveal_type errors with its "# E:" / "# !E:" markers.
  // A failure names the module by its path, or by `name_of` when given (a module cut out of
  // a larger file is named after that file).
  Status check_against_expectations(
      const std::function<std::string(const ModulePath &)> &name_of = nullptr) const;

  // Applies the baseline file to `shown` (see baseline.h); stale rows are told apart with the
  // paths of this run.
  BaselineApplyResult apply_baseline(std::vector<CollectedDiagnostic> &shown,
                                     std::vector<CollectedDiagnostic> &baselined,
                                     const std::optional<std::filesystem::path> &path,
                                     const std::filesystem::path &base, BaselineMatchingMode mode,
                                     bool track_stale) const {
    return error::apply_baseline(checked_paths(), shown, baselined, path, base, mode, track_stale);
  }

  // The module paths whose errors a run collects (style not `Never`).
  std::vector<std::filesystem::path> checked_paths() const;

private:
  std::vector<ModuleErrorEntry> entries_;
};

// One "# E:" or "# !E:" marker and its continuation texts.
struct PendingExpectation {
  std::vector<std::string> texts;
  bool negated = false;
};

struct Expectation {
  std::vector<std::pair<uint32_t, std::string>> expected;
  std::vector<std::pair<uint32_t, std::string>> forbidden;

  static Expectation parse(std::string_view text);
  static std::vector<PendingExpectation> parse_markers(std::string_view line);
};

// The effect of the suppression comments on an error of `m` (file level, own line, the ends of
// the multi-line statement it starts in).
SuppressionEffect suppression_verdict(const Error &e, const ModuleRanges &ranges,
                                      const ErrorConfig &config);

} // namespace torvane::error
