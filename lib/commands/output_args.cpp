/*
 * Registers the output options of a check run on a CLI11 app, collects the parsed values in an
 * `OutputArgs` and derives from them what the run must do. During the parse, each `--output` text
 * goes through `ErrorOutput::from_str` to be checked and then stored. Once the record is filled,
 * `validate_outputs` compares the destinations with one another, `resolve` lays the command line
 * over the configuration, and the boolean and `EditorData` queries work out from the report paths
 * how much of the run is needed. Several enumerated options arrive as table indexes, so tables and
 * enumerators must keep the same order.
 */
#include "lib/commands/output_args.h"

#include "config/args.h"
#include "lib/commands/internal/cli_support.h"
#include "util/log.h"
#include "util/path.h"
#include "util/suggest.h"
#include "util/thread_pool.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>

namespace torvane::commands {

namespace {

// Indexed by the numeric value of `Summary` in `to_name`: None is 0, Default 1, Full 2. Reordering
// either side alone would print the wrong word.
constexpr PossibleValue kSummaryValues[] = {{"none", ""}, {"default", ""}, {"full", ""}};
// The row index is cast straight to `ProgressBarStyle` when `--progress-bar` is parsed, so the
// rows must follow that enum's order.
constexpr PossibleValue kProgressValues[] = {
    {"interactive", "Show an interactive progress bar (default)"},
    {"simple", "Show simple log-style progress messages, suitable for non-interactive use"},
    {"no", "Disable progress reporting entirely"},
};
// Used in both directions: `to_name` indexes it by `CorvikFormat`, and `--report-corvik-format`
// casts the chosen index back to the enum. Row 0 must stay Capnp and row 1 Json.
constexpr PossibleValue kCorvikValues[] = {{"capnp", ""}, {"json", ""}};

// Keeps the order of `all_output_formats()`, because the `--output-format` callback uses the index
// of the chosen row to look up the format in that list.
std::vector<PossibleValue> output_format_values() {
  std::vector<PossibleValue> out;
  for (OutputFormat f : all_output_formats()) out.push_back(to_possible_value(f));
  return out;
}

// Gives nullopt for text that does not parse, which in `count_errors` and `summarize_errors` looks
// the same as the option not being given. Both options therefore also carry a check of the text,
// so that bad input ends in an error.
std::optional<size_t> parse_count(const std::string &text) {
  auto n = parse_decimal_u64(text);
  if (!n.ok()) return std::nullopt;
  return static_cast<size_t>(*n);
}

} // namespace

std::string_view to_name(Summary summary) {
  return kSummaryValues[static_cast<size_t>(summary)].name;
}
std::string_view to_name(CorvikFormat format) {
  return kCorvikValues[static_cast<size_t>(format)].name;
}

Result<ErrorOutput> ErrorOutput::from_str(std::string_view text) {
  ErrorOutput out;
  // Starts as the whole text and is shortened only after a format has been recognised, so a path
  // containing a colon survives intact.
  std::string_view destination = text;
  if (size_t colon = text.find(':'); colon != std::string_view::npos) {
    // Only the first colon matters. With `FORMAT:a:b` the destination is `a:b`; with an unknown
    // word in front, as in `notes:a`, the lookup fails and the file is called `notes:a`. That
    // second case raises no error here; `validate_outputs` warns about it later.
    if (auto format = output_format_from_name(text.substr(0, colon)); format.ok()) {
      out.format = *format;
      destination = text.substr(colon + 1);
    }
  }
  // Reached with an empty destination by an empty text and also by a format with nothing after its
  // colon.
  if (destination.empty()) return Error("output destination cannot be empty");
  // For `-` the path stays absent, which is how `is_stdout` recognises standard output. This holds
  // after a format prefix too, so `FORMAT:-` is standard output in that format.
  if (destination != "-") out.path = std::filesystem::path(std::string(destination));
  return out;
}

namespace {

// A destination that reads `word:path` with a word that is no format names a file of that
// whole name; a misspelled format would go unnoticed, so the run says what it does with it.
void warn_format_like_prefix(const std::filesystem::path &path) {
  const std::string &text = path.native();
  const size_t colon = text.find(':');
  // With no colon, or with one in first place, there is no word that could have been meant as a
  // format.
  if (colon == std::string::npos || colon == 0) return;
  const std::string_view prefix = std::string_view(text).substr(0, colon);
  // Limits the warning to prefixes made of ASCII letters, `-` and `_`. A path such as `./out:1`
  // has `.` and `/` before its colon and a name such as `run2:log` has a digit, so neither gives a
  // warning.
  const bool word = std::all_of(prefix.begin(), prefix.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
  });
  if (!word) return;
  Search search(prefix);
  for (OutputFormat f : all_output_formats()) search.offer(to_name(f), 0);
  std::string hint;
  // Names the closest format when the search finds one near enough; otherwise the hint lists every
  // format.
  if (std::optional<std::string> near = search.best()) {
    hint = fmt::format("did you mean `{}`?", *near);
  } else {
    // The hint is empty on the first pass alone, so the lead-in is written once and later names
    // follow a comma: two formats `a` and `b` give "the formats are `a`, `b`".
    for (OutputFormat f : all_output_formats())
      hint += fmt::format("{}`{}`", hint.empty() ? "the formats are " : ", ", to_name(f));
  }
  // A warning, not an error: the destination is legal and the run goes on writing to it.
  TORVANE_LOG_WARN("`{}` is not an output format ({}): the output goes to the file `{}`", prefix,
                   hint, text);
}

} // namespace

Status validate_outputs(std::span<const ErrorOutput> outputs) {
  bool seen_stdout = false;
  std::set<std::string> seen;
  for (const ErrorOutput &o : outputs) {
    // Standard output has no path, so it must be dealt with before the code below dereferences
    // `o.path`.
    if (o.is_stdout()) {
      if (seen_stdout) return Error("standard output may only be specified once");
      seen_stdout = true;
      continue;
    }
    warn_format_like_prefix(*o.path);
    // `insert` reports false when the path is already in the set. Run in `/w`, the destinations
    // `out.txt` and `/w/out.txt` both become `/w/out.txt`, so the second is refused. The message
    // quotes the path as the user wrote it, not its absolute form.
    if (!seen.insert(absolutize(*o.path).native()).second) {
      return Error::format("output destination `{}` may only be specified once", o.path->native());
    }
  }
  return Ok{};
}

ResolvedOutput resolve(const OutputArgs &args, const ConfigFile *config) {
  ResolvedOutput out;
  out.baseline = args.baseline;
  if (!out.baseline && config) out.baseline = config->baseline;
  // These two settings have no command-line option: they come from the configuration, or keep the
  // defaults of `ResolvedOutput` without one.
  if (config) {
    out.baseline_format = config->baseline_format;
    out.baseline_matching_mode = config->baseline_matching_mode;
  }
  // When neither source sets a level, the member default `Severity::Ignore` stays in place.
  if (args.baseline_error_level)
    out.baseline_error_level = *args.baseline_error_level;
  else if (config && config->baseline_error_level)
    out.baseline_error_level = *config->baseline_error_level;
  std::optional<Severity> min = args.min_severity;
  if (!min && config) min = config->min_severity;
  // An explicit minimum, from either source, moves both thresholds together, so whatever is shown
  // also counts as an error. With a minimum of `Warn`, warnings are displayed and counted.
  if (min) {
    out.error_severity = *min;
    out.shown_severity = *min;
  } else {
    // Without a minimum the thresholds differ: warnings are shown but do not count as errors. A
    // corvik report raises the shown threshold to `Error` as well, but a minimum from the command
    // line or the configuration takes precedence over that.
    out.error_severity = Severity::Error;
    out.shown_severity = args.report_corvik ? Severity::Error : Severity::Warn;
  }
  if (args.output_format)
    out.output_format = *args.output_format;
  else if (config && config->output_format)
    out.output_format = *config->output_format;
  return out;
}

// The report lists in these queries are written out by hand, so a new report option has to be
// considered for each of them.
bool OutputArgs::wants_everything_by_default() const {
  return report_binding_memory || report_trace || report_fennick || report_duzadi;
}

// Wider than `wants_everything_by_default` by two reports: with `--report-scip` or `--debug-info`
// alone this is true while the other is false.
bool OutputArgs::wants_everything_for_handles() const {
  return wants_everything_by_default() || report_scip || debug_info;
}

bool OutputArgs::reads_beyond_listed() const {
  return debug_info || report_binding_memory || report_trace || dependency_graph ||
         report_fennick || report_scip || report_corvik || report_demand_tree || report_duzadi;
}

EditorData OutputArgs::editor_data_read() const {
  // Tested first because it asks for the most: a corvik report together with a type trace must
  // still yield `All`.
  if (report_corvik) return EditorData::All;
  // The code-index exports and the type report read trees, answers and recorded types, not
  // the editor's index.
  return report_trace || report_fennick || report_scip || report_duzadi ? EditorData::TypesAndTrees
                                                                        : EditorData::None;
}

void OutputArgs::augment_args(CLI::App &app) {
  using namespace cli;
  // Captures the member itself, not a copy, so the callback fills this record when the parse runs,
  // after `augment_args` has returned. The option is returned so that callers can chain `needs` or
  // keep it as a requirement for others.
  auto path_option = [&app](const std::string &name, std::optional<std::filesystem::path> &field,
                            const std::string &value_name, const std::string &help) {
    return single(app, name, value_name, help,
                  [&field](const std::string &v) { field = std::filesystem::path(v); });
  };
  // `expected(1)` makes each occurrence take one value, and `TakeAll` keeps the values of repeated
  // occurrences instead of refusing them.
  app.add_option("-o,--output")
      ->description("Write errors to an output destination. Repeat for multiple outputs. Use `-` "
                    "as the destination for stdout. Prefix a destination with `FORMAT:` to "
                    "override `--output-format`")
      ->type_name("[FORMAT:]DESTINATION")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->check(CLI::Validator(
          [](std::string &v) -> std::string {
            // CLI11 runs the `check` and `each` steps in the order they were added and stops at
            // the first message. The `each` step below dereferences its result unconditionally, so
            // this check must stay ahead of it.
            auto parsed = ErrorOutput::from_str(v);
            return parsed.ok() ? std::string() : parsed.error().message();
          },
          "", "OUTPUT"))
      ->each([this](const std::string &v) { output.push_back(*ErrorOutput::from_str(v)); });
  const std::vector<PossibleValue> formats = output_format_values();
  enumerated(app, "--output-format", "OUTPUT_FORMAT", formats,
             "Set the default error output format",
             [this](size_t i) { output_format = all_output_formats()[i]; });

  path_option("--debug-info", debug_info, "OUTPUT_FILE",
              "Produce debugging information about the type checking process");
  path_option("--report-binding-memory", report_binding_memory, "OUTPUT_FILE",
              "Report the memory usage of bindings");
  path_option("--report-trace", report_trace, "OUTPUT_FILE", "Report type traces");
  path_option("--dependency-graph", dependency_graph, "OUTPUT_FILE",
              "Experimental: generate a JSON dependency graph of all modules to the specified "
              "file. This is unstable and should only be used for debugging");
  path_option("--report-timings", report_timings, "OUTPUT_FILE",
              "Process each module individually to figure out how long each step takes");
  // Kept so that the options that refine this report can require it: CLI11 refuses any of them
  // given without `--report-fennick`.
  CLI::Option *fennick = path_option("--report-fennick", report_fennick, "OUTPUT_FILE",
                                     "Generate a Fennick-compatible JSON file for each module");
  flag(app, "--report-fennick-ownership", report_fennick_ownership,
       "Make each module's file the Fennick ownership unit of its facts in the Fennick report")
      ->needs(fennick);
  path_option("--fennick-module-names", fennick_module_names, "FILE",
              "JSON object mapping Fennick file paths (relative to the working directory) to "
              "module names. Affects Fennick output only, without changing import resolution")
      ->needs(fennick);
  single(app, "--fennick-stdlib-root", "DIR",
         "Directory, relative to the working directory, holding the stdlib sources that the "
         "typeshed stdlib stubs bundled with Torvane describe. Fennick cross-references into the "
         "stdlib then record those source files instead of stub paths. Affects Fennick output "
         "only",
         [this](const std::string &v) { fennick_stdlib_root = v; })
      ->needs(fennick);
  CLI::Option *scip = path_option(
      "--report-scip", report_scip, "OUTPUT_FILE",
      "Write a SCIP index (https://github.com/sourcegraph/scip) of the checked files. Document "
      "paths are relative to the current working directory");
  single(app, "--scip-project-name", "NAME",
         "The package name in the SCIP report's project symbols. Defaults to the name of the "
         "current working directory",
         [this](const std::string &v) { scip_project_name = v; })
      ->needs(scip);
  // `default_str` affects the help text alone. The value used when the option is absent is the
  // initialiser of `scip_project_version`, so the two must be changed together.
  single(app, "--scip-project-version", "VERSION",
         "The package version in the SCIP report's project symbols",
         [this](const std::string &v) { scip_project_version = v; })
      ->default_str("0.0.0")
      ->needs(scip);
  path_option("--report-corvik", report_corvik, "OUTPUT_FILE",
              "Generate a Corvik-compatible JSON file for each module. Corvik treats every type "
              "error as a failure, so this defaults `--min-severity` to `error`");
  // The shown default `capnp` likewise has to match the initialiser of `report_corvik_format`.
  enumerated(app, "--report-corvik-format", "REPORT_CORVIK_FORMAT", kCorvikValues,
             "Format for corvik report output (json or capnp)",
             [this](size_t i) { report_corvik_format = static_cast<CorvikFormat>(i); })
      ->default_str("capnp");
  path_option("--report-demand-tree", report_demand_tree, "OUTPUT_FILE",
              "Report the cross-module demand tree (aggregated summary of LookupAnswer and "
              "LookupExport calls). Useful for analyzing laziness properties");
  // The braskx options name the report by its format, so its own option answers to that name too.
  hide(path_option("--report-duzadi,--report-braskx", report_duzadi, "OUTPUT_DIR",
                   "Generate a DuzadI-format type report (experimental, internal-only)"));
  hide(flag(app, "--braskx-include-readable", duzadi_include_readable,
            "Also write human-readable .txt files alongside the DuzadI JSON report. Each .txt "
            "file inlines type-table indices so types are fully readable without "
            "cross-referencing the JSON. Intended for debugging; mirrors view_types.py output"));
  hide(flag(app, "--braskx-include-deps", duzadi_include_deps,
            "Include all transitively-imported dependency modules in the DuzadI report, not "
            "just the explicitly type-checked project files"));

  // A bare `--count-errors` stands for 5. Zero is a value of its own, asking for all errors, and
  // differs from the empty optional left when the option is absent.
  attached_optional(
      app, "--count-errors", "N", "5",
      "Count the number of each error kind. Prints the top N [default=5] errors, sorted by "
      "count, or all errors if N is 0",
      [this](const std::string &v) { count_errors = parse_count(v); })
      ->check(unsigned_count());
  attached_optional(
      app, "--summarize-errors", "INDEX", "0",
      "Summarize errors by directory. The optional index argument specifies which file path "
      "segment will be used to group errors. The default index is 0. For errors in "
      "`/foo/bar/...`, this will group errors by `/foo`. If index is 1, errors will be grouped "
      "by `/foo/bar`. An index larger than the number of path segments will group by the final "
      "path element, i.e. the file name",
      [this](const std::string &v) { summarize_errors = parse_count(v); })
      ->check(unsigned_count());
  // The delimiter splits the text before validation, so `a,b` is checked and stored as two kinds,
  // just as two separate `--only` options would be.
  app.add_option("--only")
      ->description("Filter errors to show only a specific error kind (e.g., bad-assignment, "
                    "missing-return, etc.). Can be passed multiple times or as a "
                    "comma-separated list")
      ->type_name("ERROR_KIND")
      ->expected(1)
      ->delimiter(',')
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->check(CLI::Validator(
          [](std::string &value) -> std::string {
            // Must also precede its `each` step, which dereferences the looked-up kind without
            // testing it.
            auto kind = error_kind_from_name(value);
            return kind.ok() ? std::string() : kind.error().message();
          },
          "", std::string(kErrorKindValues)))
      ->each([this](const std::string &v) {
        // The list is created with the first kind, so an absent filter stays distinct from an
        // empty list. A kind named twice is stored twice.
        if (!only) only.emplace();
        only->push_back(*error_kind_from_name(v));
      });
  // Three cases: no option leaves `Summary::Default`, a bare `--summary` means `full`, and an
  // attached value selects by name.
  attached_optional(
      app, "--summary", "SUMMARY", "full",
      "By default show a progress bar and the number of errors. Pass `--summary` to "
      "additionally show information about lines checked and time/memory, or `--summary=none` "
      "to hide the progress bar and summary line entirely\n[possible values: none, default, "
      "full]",
      [this](const std::string &v) { summary = cli::enum_value<Summary>(kSummaryValues, v); },
      names_of(kSummaryValues))
      ->default_str("default");
  hide(flag(app, "--no-progress-bar", no_progress_bar,
            "Suppress the progress bar during type checking. Deprecated: use "
            "`--progress-bar=no` instead"));
  enumerated(app, "--progress-bar", "PROGRESS_BAR", kProgressValues,
             "Set the progress bar style. `interactive` (default) shows a visual progress bar. "
             "`simple` prints periodic log-style progress messages (suitable for piping or "
             "non-interactive use). `no` disables progress reporting entirely",
             [this](size_t i) { progress_bar = static_cast<ProgressBarStyle>(i); });
  // Stored as an optional because an empty prefix has its own meaning and must not be mistaken for
  // an omitted option.
  single(app, "--relative-to", "RELATIVE_TO",
         "When specified, strip this prefix from any paths in the output. Pass \"\" to show "
         "absolute paths. When omitted, we will use the current working directory",
         [this](const std::string &v) { relative_to = v; });
  path_option("--baseline", baseline, "BASELINE_FILE",
              "Path to baseline file for comparing type errors");
  // The index refers to `all_severities()`, so `severity_possible_values()` has to list the
  // severities in that same order; `--min-severity` relies on this too.
  enumerated(app, "--baseline-error-level", "BASELINE_ERROR_LEVEL", severity_possible_values(),
             "Severity assigned to errors that match the baseline. Defaults to \"ignore\"",
             [this](size_t i) { baseline_error_level = all_severities()[i]; });
  CLI::Option *update = flag(app, "--update-baseline", update_baseline,
                             "When specified, emit a sorted/formatted JSON of the errors to the "
                             "baseline file");
  CLI::Option *prune = flag(app, "--prune-baseline", prune_baseline,
                            "Rewrite the baseline file to drop stale entries without recording "
                            "new errors. Existing entries for files outside the current check "
                            "are retained");
  CLI::Option *stale = flag(app, "--error-stale-baseline", error_stale_baseline,
                            "Exit with a non-zero status when the checked scope makes baseline "
                            "entries stale");
  // The group `baseline_action`: at most one of the three.
  update->excludes(prune)->excludes(stale);
  // `excludes` works both ways in CLI11, so the two exclusions above and this one cover all three
  // pairs.
  prune->excludes(stale);
  enumerated(app, "--min-severity", "MIN_SEVERITY", severity_possible_values(),
             "Minimum severity level for errors to be displayed. Errors below this severity will "
             "not be shown. Defaults to \"error\"",
             [this](size_t i) { min_severity = all_severities()[i]; });
}

} // namespace torvane::commands
