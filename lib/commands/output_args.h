// How a check run writes what it found (`OutputArgs`): destinations and formats (`--output`,
// `--output-format`), the report options, counts and summaries, the `--only` filter, the
// summary and progress styles, the relative-path prefix and the baseline options, and the
// minimum severity. `ErrorOutput` is one parsed `--output` value; `ResolvedOutput` is what the
// end of a run uses once the options have been completed from the project's configuration.

#pragma once

#include "config/config_file.h"
#include "config/error_kind.h"
#include "config/output_settings.h"
#include "lib/state/step.h"
#include "lib/state/subscriber.h"
#include "util/result.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace CLI {
class App;
}

namespace torvane::commands {

// One `--output`: "[FORMAT:]DESTINATION", "-" standing for standard output.
struct ErrorOutput {
  std::optional<OutputFormat> format;
  // Absent for standard output; otherwise the path exactly as written.
  std::optional<std::filesystem::path> path;

  bool is_stdout() const { return !path.has_value(); }
  // A prefix before the first colon is a format only when it is one of the nine words;
  // otherwise the whole text is the destination. Fails with "output destination cannot be
  // empty".
  static Result<ErrorOutput> from_str(std::string_view text);
};

enum class Summary : uint8_t { None, Default, Full };
std::string_view to_name(Summary summary);

// The encoding of the corvik report files.
enum class CorvikFormat : uint8_t { Capnp, Json };
std::string_view to_name(CorvikFormat format);

struct OutputArgs {
  std::vector<ErrorOutput> output;
  std::optional<OutputFormat> output_format;
  // The reports.
  std::optional<std::filesystem::path> debug_info;
  std::optional<std::filesystem::path> report_binding_memory;
  std::optional<std::filesystem::path> report_trace;
  std::optional<std::filesystem::path> dependency_graph;
  std::optional<std::filesystem::path> report_timings;
  std::optional<std::filesystem::path> report_fennick;
  bool report_fennick_ownership = false;
  std::optional<std::filesystem::path> fennick_module_names;
  std::optional<std::string> fennick_stdlib_root;
  std::optional<std::filesystem::path> report_scip;
  std::optional<std::string> scip_project_name;
  std::string scip_project_version = "0.0.0";
  std::optional<std::filesystem::path> report_corvik;
  CorvikFormat report_corvik_format = CorvikFormat::Capnp;
  std::optional<std::filesystem::path> report_demand_tree;
  std::optional<std::filesystem::path> report_duzadi;
  bool duzadi_include_readable = false;
  bool duzadi_include_deps = false;
  // The rest.
  std::optional<size_t> count_errors;
  std::optional<size_t> summarize_errors;
  std::optional<std::vector<ErrorKind>> only;
  Summary summary = Summary::Default;
  bool no_progress_bar = false;
  std::optional<ProgressBarStyle> progress_bar;
  std::optional<std::string> relative_to;
  std::optional<std::filesystem::path> baseline;
  std::optional<Severity> baseline_error_level;
  bool update_baseline = false;
  bool prune_baseline = false;
  bool error_stale_baseline = false;
  std::optional<Severity> min_severity;

  // Declares the options on `app` in field order, writing into this record (which must
  // outlive the parse). Sets no heading: the caller does.
  void augment_args(CLI::App &app);

  // Whether any report asks the run to keep every module's analysis.
  bool wants_everything_for_handles() const;
  bool wants_everything_by_default() const;
  // What of the run the reports read once it has ended beyond its bindings, answers and
  // diagnostics: the type trace the recorded types and the trees, the indexes and the other
  // reports written after the run what the editor reads as well.
  EditorData editor_data_read() const;
  // Whether a report reads more of the run than the listed modules' own results (the modules
  // the run loaded, what they demanded, the standard classes): the timings report does not.
  bool reads_beyond_listed() const;
};

// Rejects a second standard output and a file named twice (compared absolute and normalised,
// whatever the formats).
Status validate_outputs(std::span<const ErrorOutput> outputs);

struct ResolvedOutput {
  std::optional<std::filesystem::path> baseline;
  BaselineFormat baseline_format = BaselineFormat::Full;
  BaselineMatchingMode baseline_matching_mode = BaselineMatchingMode::Column;
  Severity baseline_error_level = Severity::Ignore;
  // At or above it a shown diagnostic counts as an error.
  Severity error_severity = Severity::Error;
  // Below it a diagnostic is set apart and not shown.
  Severity shown_severity = Severity::Warn;
  OutputFormat output_format = OutputFormat::FullText;
};

// The command line first, then the configuration (when given), then the defaults. Never fails.
ResolvedOutput resolve(const OutputArgs &args, const ConfigFile *config);

} // namespace torvane::commands
