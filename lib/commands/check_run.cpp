// The finish of a run works on lists of `CollectedDiagnostic` that point into the `Errors` of
// the run (and into the unused-suppression errors it made); both live until the function
// returns, so no diagnostic is copied on the way from gathering to output.

#include "lib/commands/check_run.h"

#include "lib/commands/handles.h"
#include "lib/commands/marked_project.h"
#include "lib/error/baseline.h"
#include "lib/error/baseline_file.h"
#include "lib/error/output.h"
#include "lib/error/output_support.h"
#include "lib/error/summarize.h"
#include "lib/error/suppress.h"
#include "lib/report/binding_memory/binding_memory.h"
#include "lib/report/debug_info/debug_info.h"
#include "lib/report/dependency_graph/dependency_graph.h"
#include "lib/report/duzadi/duzadi.h"
#include "lib/report/fennick/fennick.h"
#include "lib/report/scip/write.h"
#include "lib/report/trace/trace.h"
#include "util/atomic_file.h"
#include "util/display.h"
#include "util/fs.h"
#include "util/lock.h"
#include "util/log.h"
#include "util/sanitizers.h"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <set>

namespace torvane::commands {

namespace {

double seconds(Clock::duration d) {
  if (d.count() < 0) return 0;
  return std::chrono::duration<double>(d).count();
}

std::string seconds_text(Clock::duration d) {
  return fmt::format("{:.2f}s", static_cast<float>(seconds(d)));
}

ProgressBarStyle progress_style(const OutputArgs &o) {
  if (o.progress_bar) return *o.progress_bar;
  if (o.summary == Summary::None || o.no_progress_bar) return ProgressBarStyle::No;
  return ProgressBarStyle::Interactive;
}

bool at_least(Severity s, Severity threshold) { return s >= threshold; }

// Writes a report handed over in pieces as it is built, replacing the file as a whole.
Status write_report_streamed(const std::filesystem::path &path,
                             const std::function<Status(ReplacementWriter &)> &produce) {
  return write_output_file(path, produce);
}

// The same for a report built whole.
Status write_report(const std::filesystem::path &path, std::string_view text) {
  return write_report_streamed(path, [text](ReplacementWriter &out) { return out.write(text); });
}

// Every module the run holds, in a fixed order (by name, then path).
std::vector<Handle> run_handles(const Transaction &transaction) {
  std::vector<Handle> all = transaction.handles();
  std::stable_sort(all.begin(), all.end(), [](const Handle &a, const Handle &b) {
    if (a.module() != b.module()) return a.module().as_str() < b.module().as_str();
    return a.path() < b.path();
  });
  return all;
}

// The braskx report of every module it covers, on every worker of the run's pool (each module
// writes its own files), then its project files. A module file that cannot be written fails
// the command with that error (the first in module order), not the process: the files of the
// other modules stay written and the project files are not.
Status write_duzadi(duzadi::DuzadiReporter &reporter, Transaction &transaction,
                    std::vector<Handle> all) {
  std::erase_if(all, [&](const Handle &h) { return !reporter.includes(h); });
  std::vector<std::optional<Error>> failures(all.size());
  std::atomic<size_t> next{0};
  transaction.state().threads().spawn_many([&] {
    for (size_t i = next.fetch_add(1); i < all.size(); i = next.fetch_add(1)) {
      Status reported = reporter.report_module(all[i], transaction);
      if (!reported.ok()) failures[i] = std::move(reported).error();
    }
  });
  for (std::optional<Error> &failure : failures) {
    if (failure) return std::move(*failure).context("Failed to write DuzadI module report");
  }
  return reporter.write_project_files(transaction);
}

Status write_reports(const CheckArgs &args, PreparedRun &prepared, Transaction &transaction,
                     std::span<const Handle> handles,
                     std::span<const error::CollectedDiagnostic> diagnostics) {
  const OutputArgs &o = args.output;
  // The modules of the run, taken before any report looks up definitions: a lookup may load a
  // module the run never reached, which has no bindings or answers to report.
  const std::vector<Handle> modules = run_handles(transaction);
  if (o.report_timings) {
    std::fputs("Computing timing information\n", stderr);
    transaction.set_subscriber(make_subscriber(progress_style(o)));
    TORVANE_RETURN_IF_ERROR(transaction.report_timings(*o.report_timings));
    transaction.set_subscriber(nullptr);
  }
  if (o.debug_info) {
    const bool javascript = report::wants_javascript(*o.debug_info);
    TORVANE_RETURN_IF_ERROR(write_report_streamed(*o.debug_info, [&](ReplacementWriter &out) {
      return report::write_debug_info(transaction, handles, javascript,
                                      [&](std::string_view piece) { return out.write(piece); });
    }));
  }
  if (o.report_fennick) {
    TORVANE_RETURN_IF_ERROR(fennick::write_fennick(
        transaction, modules,
        fennick::FennickOptions{*o.report_fennick, o.report_fennick_ownership,
                                o.fennick_module_names, o.fennick_stdlib_root}));
  }
  if (o.report_scip) {
    TORVANE_RETURN_IF_ERROR(report::scip::write_scip(transaction, handles, *o.report_scip,
                                                     o.scip_project_name, o.scip_project_version));
  }
  if (prepared.corvik) {
    TORVANE_RETURN_IF_ERROR(prepared.corvik->write_project_file(transaction, handles, diagnostics));
  }
  if (prepared.duzadi)
    TORVANE_RETURN_IF_ERROR(write_duzadi(*prepared.duzadi, transaction, modules));
  if (o.report_binding_memory) {
    TORVANE_RETURN_IF_ERROR(
        write_report(*o.report_binding_memory, report::binding_memory(transaction, modules)));
  }
  if (o.report_trace) {
    TORVANE_RETURN_IF_ERROR(write_report(*o.report_trace, report::trace(transaction, modules)));
  }
  if (o.dependency_graph) {
    TORVANE_RETURN_IF_ERROR(
        write_report(*o.dependency_graph, report::dependency_graph(transaction, handles)));
  }
  if (o.report_demand_tree) {
    std::vector<DemandEdge> roots;
    if (transaction.demand_tree()) roots = transaction.demand_tree()->take_roots();
    TORVANE_CHECK(prepared.demand_tree_subscriber != nullptr,
                  "demand_tree_subscriber is set when report_demand_tree is Some");
    std::vector<std::pair<std::string, std::string>> steps;
    for (const auto &[handle, record] : prepared.demand_tree_subscriber->finish_detailed()) {
      steps.emplace_back(std::string(handle.module().as_str()),
                         record.furthest_step ? std::string(step_name(*record.furthest_step))
                                              : std::string("Nothing"));
    }
    TORVANE_RETURN_IF_ERROR(
        write_report(*o.report_demand_tree, report_json(std::move(steps), roots)));
  }
  return Ok{};
}

} // namespace

std::string Timings::to_string(Clock::time_point now) const {
  const Clock::duration total = now - start;
  std::vector<std::pair<const char *, Clock::duration>> parts;
  const auto tenth = std::chrono::milliseconds(100);
  if (checking + tenth < total) parts.emplace_back("checking", checking);
  if (reporting > tenth) parts.emplace_back("reporting", reporting);
  if (listing > tenth) parts.emplace_back("listing", listing);
  std::stable_sort(parts.begin(), parts.end(),
                   [](const auto &a, const auto &b) { return a.second < b.second; });
  std::string out = seconds_text(total);
  if (parts.empty()) return out;
  out += " (";
  for (size_t i = 0; i < parts.size(); ++i) {
    out += fmt::format("{}{} {}", i ? ", " : "", parts[i].first, seconds_text(parts[i].second));
  }
  return out + ")";
}

Require default_require(const CheckArgs &args) {
  if (args.output.wants_everything_by_default()) return Require::Everything;
  if (args.behavior.check_all || args.output.report_corvik || args.output.report_duzadi)
    return Require::Check;
  return Require::OnDemand;
}

bool lazy_standard_classes(const CheckArgs &args) {
  return default_require(args) == Require::OnDemand && !args.output.reads_beyond_listed();
}

Require handles_require(const CheckArgs &args) {
  return args.output.wants_everything_for_handles() ? Require::Everything : Require::Check;
}

std::string summary_line(const SummaryInputs &in) {
  std::vector<std::string> parts;
  parts.push_back(
      count(in.error_count, in.error_severity == Severity::Error ? "error" : "diagnostic"));
  size_t warnings = 0;
  size_t infos = 0;
  for (const error::CollectedDiagnostic &d : in.display) {
    if (d.get().error_kind() == ErrorKind::RevealType || at_least(d.severity, in.error_severity))
      continue;
    if (d.severity == Severity::Info)
      ++infos;
    else if (d.severity > Severity::Info)
      ++warnings;
  }
  if (warnings > 0) parts.push_back(count(warnings, "warning"));
  if (infos > 0) parts.push_back(count(infos, "info message"));
  if (in.suppressed > 0) parts.push_back(number_thousands(in.suppressed) + " suppressed");
  if (in.visible_baselined > 0 && in.omit_errors_output)
    parts.push_back(number_thousands(in.visible_baselined) + " baselined");
  size_t hidden_warnings = 0;
  size_t hidden_infos = 0;
  for (const error::CollectedDiagnostic &d : in.hidden) {
    TORVANE_CHECK(d.severity != Severity::Error, "Error-level findings can never be hidden");
    if (d.severity == Severity::Warn)
      ++hidden_warnings;
    else if (d.severity == Severity::Info)
      ++hidden_infos;
  }
  if (hidden_warnings + hidden_infos > 0) {
    std::vector<std::string> held;
    if (hidden_warnings > 0) held.push_back(count(hidden_warnings, "warning"));
    if (hidden_infos > 0) held.push_back(count(hidden_infos, "info message"));
    std::string text = held[0] + (held.size() > 1 ? " and " + held[1] : "");
    parts.push_back(fmt::format("{} not shown, use `--min-severity={}` to see {}", text,
                                hidden_infos > 0 ? "info" : "warn",
                                hidden_warnings + hidden_infos == 1 ? "it" : "them"));
  }
  if (parts.size() == 1) return parts[0];
  std::string rest;
  for (size_t i = 1; i < parts.size(); ++i) rest += (i > 1 ? ", " : "") + parts[i];
  return fmt::format("{} ({})", parts[0], rest);
}

CommandResult<PreparedRun> prepare_cli_run(const CheckArgs &args, Transaction &transaction,
                                           std::span<const Handle> handles,
                                           const ResolvedOutput &resolved, Timings timings) {
  const OutputArgs &o = args.output;
  const char *action = o.update_baseline        ? "--update-baseline"
                       : o.prune_baseline       ? "--prune-baseline"
                       : o.error_stale_baseline ? "--error-stale-baseline"
                                                : nullptr;
  if (action) {
    if (!resolved.baseline) {
      return Error::format("`{}` requires a baseline file set by `--baseline` or configuration",
                           action);
    }
    std::error_code ec;
    if (!o.update_baseline && !std::filesystem::exists(*resolved.baseline, ec)) {
      return Error::format("`{}` requires an existing baseline file, but `{}` does not exist",
                           action, resolved.baseline->native());
    }
  }
  PreparedRun prepared{nullptr, nullptr, MemoryUsageTrace::start(), timings, {}};
  if (o.report_corvik) {
    auto reporter = corvik::CorvikReporter::new_(*o.report_corvik, handles,
                                                 o.report_corvik_format == CorvikFormat::Json
                                                     ? corvik::CorvikFormat::Json
                                                     : corvik::CorvikFormat::CapnProto);
    if (!reporter.ok()) return std::move(reporter).error();
    prepared.corvik = std::move(reporter).value();
    corvik::CorvikReporter::attach(prepared.corvik, transaction);
  }
  if (o.report_duzadi) {
    std::optional<std::span<const Handle>> reported;
    if (!o.duzadi_include_deps) reported = handles;
    auto reporter =
        duzadi::DuzadiReporter::new_(*o.report_duzadi, reported, o.duzadi_include_readable);
    if (!reporter.ok()) return std::move(reporter).error();
    prepared.duzadi = std::move(reporter).value();
  }
  prepared.check_start = Clock::now();
  if (o.report_demand_tree) {
    transaction.enable_demand_tree();
    prepared.demand_tree_subscriber = std::make_shared<TestSubscriber>();
    transaction.set_subscriber(std::make_unique<TestSubscriber>(*prepared.demand_tree_subscriber));
  } else {
    transaction.set_subscriber(make_subscriber(progress_style(o)));
  }
  return prepared;
}

namespace {

using error::CollectedDiagnostic;

// Prints the configuration errors, those the state's finder collected and then the caller's;
// gives the number of error severity.
size_t print_config_errors(Transaction &transaction, std::vector<ConfigError> config_errors) {
  std::vector<ConfigError> all_config_errors = transaction.state().config_finder().errors();
  for (ConfigError &e : config_errors) all_config_errors.push_back(std::move(e));
  size_t config_error_count = 0;
  for (const ConfigError &e : all_config_errors) {
    e.print();
    config_error_count += e.severity == Severity::Error;
  }
  return config_error_count;
}

// The lists finishing works on, from the collected diagnostics to the set-apart ones.
struct FinishLists {
  // Shown: the collected ones, the shown unused-suppression ones, the hints.
  std::vector<CollectedDiagnostic> shown;
  // Always shown.
  std::vector<CollectedDiagnostic> reveal_types;
  // As the baseline matched them, before the kind filter and the severity cap.
  std::vector<CollectedDiagnostic> baselined;
  // The baselined ones that are displayed.
  std::vector<CollectedDiagnostic> visible_baselined;
  // Below the shown severity.
  std::vector<CollectedDiagnostic> hidden;
};

FinishLists shown_lists(const error::Errors &errors, error::BorrowedCollectedErrors &collected,
                        std::span<const error::Error> unused) {
  FinishLists lists;
  lists.shown = std::move(collected.shown);
  for (CollectedDiagnostic &d : errors.shown_unused_ignore_errors(unused)) lists.shown.push_back(d);
  for (CollectedDiagnostic &d : collected.hints) lists.shown.push_back(d);
  lists.reveal_types = std::move(collected.reveal_types);
  return lists;
}

// Moves the shown diagnostics the baseline matches into `lists.baselined`.
CommandResult<error::ResolvedBaseline> apply_baseline(const error::Errors &errors,
                                                      FinishLists &lists, const OutputArgs &o,
                                                      const ResolvedOutput &resolved,
                                                      const std::filesystem::path &relative_to) {
  const bool track = o.prune_baseline || o.error_stale_baseline;
  auto applied =
      error::resolve(errors.apply_baseline(lists.shown, lists.baselined, resolved.baseline,
                                           relative_to, resolved.baseline_matching_mode, track),
                     o.update_baseline);
  if (!applied.ok()) return std::move(applied).error();
  return std::move(applied).value();
}

// Keeps the kinds `--only` names and gives the kept ones the baseline's status; the displayed
// baselined ones are capped at the baseline's level, none when that is `ignore`.
void filter_by_kind(FinishLists &lists, const OutputArgs &o, const ResolvedOutput &resolved,
                    const error::ResolvedBaseline &outcome) {
  std::optional<std::set<ErrorKind>> only;
  if (o.only) only.emplace(o.only->begin(), o.only->end());
  auto passes = [&only](const CollectedDiagnostic &d) {
    return !only || only->count(d.get().error_kind()) != 0;
  };
  auto filter = [&](std::vector<CollectedDiagnostic> &list) {
    std::erase_if(list, [&](const CollectedDiagnostic &d) { return !passes(d); });
    for (CollectedDiagnostic &d : list) d.baseline_status = outcome.status;
  };
  filter(lists.shown);
  filter(lists.reveal_types);
  if (resolved.baseline_error_level != Severity::Ignore) {
    for (const CollectedDiagnostic &d : lists.baselined) {
      if (!passes(d)) continue;
      lists.visible_baselined.push_back(
          CollectedDiagnostic{d.error, std::min(d.severity, resolved.baseline_error_level),
                              error::BaselineStatus::Matched});
    }
  }
}

// Sets apart the shown and displayed baselined diagnostics below the shown severity.
void set_apart_below_shown_severity(FinishLists &lists, const ResolvedOutput &resolved) {
  auto hide = [&](std::vector<CollectedDiagnostic> &list) {
    std::vector<CollectedDiagnostic> kept;
    for (const CollectedDiagnostic &d : list) {
      (d.severity < resolved.shown_severity ? lists.hidden : kept).push_back(d);
    }
    list = std::move(kept);
  };
  hide(lists.shown);
  hide(lists.visible_baselined);
}

// With `--suppress-errors`, suppression comments for the shown errors; with
// `--remove-unused-ignores`, the unused ones removed.
Status edit_suppression_comments(const BehaviorArgs &b, const FinishLists &lists,
                                 const ResolvedOutput &resolved,
                                 std::span<const error::Error> unused) {
  if (b.suppress_errors) {
    std::vector<SerializedError> to_suppress;
    for (const CollectedDiagnostic &d : lists.shown) {
      const ErrorKind kind = d.get().error_kind();
      if (!at_least(d.severity, resolved.error_severity) || kind == ErrorKind::RevealType ||
          kind == ErrorKind::UnusedIgnore || kind == ErrorKind::UnusedTypeIgnore)
        continue;
      if (auto s = error::serialized_error_from(d.get())) to_suppress.push_back(std::move(*s));
    }
    if (auto suppressed =
            error::suppress_errors(std::move(to_suppress), error::CommentLocation::LineBefore);
        !suppressed.ok())
      return std::move(suppressed).error();
  }
  if (b.remove_unused_ignores) {
    auto removed = error::remove_unused_ignores(unused, *b.remove_unused_ignores);
    if (!removed.ok()) return std::move(removed).error();
  }
  return Ok{};
}

// `--update-baseline` rewrites the baseline from the matched and shown errors, and
// `--prune-baseline` drops its stale entries; gives whether `--error-stale-baseline` finds it
// stale.
CommandResult<bool> maintain_baseline(const OutputArgs &o, const ResolvedOutput &resolved,
                                      const FinishLists &lists,
                                      const std::vector<CollectedDiagnostic> &baselined_as_matched,
                                      const error::ResolvedBaseline &outcome,
                                      const std::filesystem::path &relative_to) {
  const bool pruned = o.prune_baseline && outcome.stale_count > 0;
  if (o.update_baseline || pruned) {
    TORVANE_CHECK(resolved.baseline.has_value(), "a baseline action requires a baseline path");
  }
  if (o.update_baseline) {
    std::vector<CollectedDiagnostic> rows;
    for (const std::vector<CollectedDiagnostic> *list : {&baselined_as_matched, &lists.shown}) {
      for (const CollectedDiagnostic &d : *list) {
        if (at_least(d.severity, resolved.error_severity)) rows.push_back(d);
      }
    }
    error::prepare_baseline_rows(rows, resolved.baseline_matching_mode);
    COMMANDS_RETURN_IF_ERROR(error::write_baseline_errors_to_file(
        *resolved.baseline, relative_to, rows, resolved.baseline_matching_mode,
        resolved.baseline_format, resolved.error_severity));
  } else if (pruned) {
    auto written =
        write_baseline_file(*resolved.baseline, BaselineErrors{outcome.min_severity, outcome.rows});
    if (!written.ok()) return std::move(written).error();
  }
  if (pruned) {
    TORVANE_LOG_INFO("Removed {} from the baseline file",
                     count(outcome.stale_count, "unused suppression"));
  } else if (o.prune_baseline) {
    TORVANE_LOG_INFO("Baseline file has no unused suppressions to remove");
  }
  if (o.error_stale_baseline && outcome.stale_count > 0) {
    TORVANE_LOG_ERROR("Baseline file has {}; rerun with `--prune-baseline` to update it",
                      count(outcome.stale_count, "unused suppression"));
    return true;
  }
  return false;
}

// The configuration errors of error severity and the displayed diagnostics at least as severe
// as the error severity.
size_t count_errors(size_t config_error_count, const FinishLists &lists,
                    const ResolvedOutput &resolved) {
  size_t error_count = config_error_count;
  for (const std::vector<CollectedDiagnostic> *list :
       {&lists.shown, &lists.visible_baselined, &lists.reveal_types}) {
    for (const CollectedDiagnostic &d : *list)
      error_count += at_least(d.severity, resolved.error_severity);
  }
  return error_count;
}

// The final list: shown, then baselined, then always-shown diagnostics, in display order.
std::vector<CollectedDiagnostic> final_list(const FinishLists &lists) {
  std::vector<CollectedDiagnostic> display = lists.shown;
  display.insert(display.end(), lists.visible_baselined.begin(), lists.visible_baselined.end());
  display.insert(display.end(), lists.reveal_types.begin(), lists.reveal_types.end());
  return error::Errors::merge_display_errors(std::move(display), {});
}

// Writes the diagnostics to each destination (the console when none is given; JUnit gets only
// the errors); gives whether a destination omits them.
CommandResult<bool> write_diagnostics(const OutputArgs &o, const ResolvedOutput &resolved,
                                      std::string_view version,
                                      const std::filesystem::path &relative_to,
                                      std::span<const CollectedDiagnostic> display) {
  std::vector<CollectedDiagnostic> junit;
  for (const CollectedDiagnostic &d : display) {
    if (at_least(d.severity, resolved.error_severity)) junit.push_back(d);
  }
  auto write_one = [&](OutputFormat format, const ErrorOutput *destination) -> Status {
    std::span<const CollectedDiagnostic> list =
        format == OutputFormat::JunitXml ? std::span<const CollectedDiagnostic>(junit) : display;
    if (!destination || destination->is_stdout()) {
      return error::write_errors_to_console(format, version, relative_to, list);
    }
    return error::write_errors_to_file(format, *destination->path, version, relative_to, list);
  };
  bool omit_errors = false;
  if (o.output.empty()) {
    omit_errors = resolved.output_format == OutputFormat::OmitErrors;
    COMMANDS_RETURN_IF_ERROR(write_one(resolved.output_format, nullptr));
  }
  for (const ErrorOutput &destination : o.output) {
    const OutputFormat format = destination.format.value_or(resolved.output_format);
    omit_errors |= format == OutputFormat::OmitErrors;
    COMMANDS_RETURN_IF_ERROR(write_one(format, &destination));
  }
  return omit_errors;
}

// The result line, with `--summary=full` the modules, lines, time and memory, then the
// unconfigured-project hint.
void print_summary(const FinishInputs &run, const PreparedRun &prepared, Transaction &transaction,
                   const SummaryInputs &summary) {
  TORVANE_LOG_INFO("{}", summary_line(summary));
  if (run.args.output.summary == Summary::Full) {
    SmallSet<Handle> project;
    for (const Handle &h : run.handles) project.insert(h);
    const auto [project_lines, other_lines] = transaction.split_line_count(project);
    const size_t modules = transaction.module_count();
    const size_t listed = run.handles.size();
    TORVANE_LOG_INFO(
        "{} ({}); {} ({} in your project, {} in dependencies); took {}; memory ({})",
        count(listed, "module"), count(modules > listed ? modules - listed : 0, "dependent module"),
        count(project_lines + other_lines, "line"), count(project_lines, "line"),
        count(other_lines, "line"), prepared.timings.to_string(), prepared.memory_trace.peak());
  }
  if (auto hint = decide_upsell(run.upsell, run.handles, transaction)) {
    (void)write_unconfigured_upsell(hint->resolution, stderr);
  }
}

} // namespace

CommandResult<CommandStatus> finish_cli_run(const FinishInputs &run, PreparedRun prepared,
                                            Transaction &transaction,
                                            std::vector<ConfigError> config_errors,
                                            const FinishResult &result) {
  const OutputArgs &o = run.args.output;
  const BehaviorArgs &b = run.args.behavior;
  const ResolvedOutput &resolved = run.resolved;
  // End the progress display, gather the errors, time the check.
  transaction.set_subscriber(nullptr);
  error::set_output_pool(&transaction.state().threads());
  const error::Errors errors =
      b.check_all ? transaction.get_all_errors() : transaction.get_errors(run.handles);
  const Clock::time_point reporting_start = Clock::now();
  prepared.timings.checking = reporting_start - prepared.check_start;

  const size_t config_error_count = print_config_errors(transaction, std::move(config_errors));

  // Collect, apply the baseline, filter by kind, set apart what is below the shown severity.
  const std::filesystem::path relative_to = resolve_relative_to(o.relative_to);
  auto [collected, unused] = errors.collect_error_refs_with_unused_ignores();
  FinishLists lists = shown_lists(errors, collected, unused);
  COMMANDS_TRY(const error::ResolvedBaseline outcome,
               apply_baseline(errors, lists, o, resolved, relative_to));
  const std::vector<CollectedDiagnostic> baselined_as_matched = lists.baselined;
  filter_by_kind(lists, o, resolved, outcome);
  set_apart_below_shown_severity(lists, resolved);

  COMMANDS_RETURN_IF_ERROR(edit_suppression_comments(b, lists, resolved, unused));
  COMMANDS_TRY(const bool stale_error,
               maintain_baseline(o, resolved, lists, baselined_as_matched, outcome, relative_to));

  const size_t error_count = count_errors(config_error_count, lists, resolved);
  const std::vector<CollectedDiagnostic> display = final_list(lists);
  COMMANDS_TRY(const bool omit_errors,
               write_diagnostics(o, resolved, run.version, relative_to, display));

  // Stop the memory sampler; the counts, the error summary, the result line and the hint.
  prepared.memory_trace.stop();
  if (o.count_errors) error::print_error_counts(display, *o.count_errors);
  if (o.summarize_errors) error::print_error_summary(display);
  prepared.timings.reporting = Clock::now() - reporting_start;
  if (o.summary != Summary::None) {
    size_t suppressed = 0;
    for (const CollectedDiagnostic &d : collected.suppressed)
      suppressed += d.severity != Severity::Hint;
    print_summary(run, prepared, transaction,
                  SummaryInputs{error_count, resolved.error_severity, display, suppressed,
                                lists.visible_baselined.size(), omit_errors, lists.hidden});
  }

  COMMANDS_RETURN_IF_ERROR(write_reports(run.args, prepared, transaction, run.handles, display));

  // The status: with `--expectations` whether the errors match them, else whether any error
  // (or a stale baseline) is left.
  CommandStatus status = CommandStatus::Success;
  if (b.expectations) {
    COMMANDS_RETURN_IF_ERROR(errors.check_against_expectations(run.expectation_name));
  } else if (error_count > 0 || stale_error) {
    status = CommandStatus::Failure;
  }
  if (result) result(display, relative_to);
  error::set_output_pool(nullptr);
  return status;
}

namespace {

// A run holds its analysis in millions of small blocks (up to a gigabyte when it keeps every
// answer of its modules); when the process ends right after it, the memory goes back at once,
// while destroying it block by block costs a serial tenth of the run on one thread, or more
// than half a second when everything is kept. The run is kept until the process ends. Under
// AddressSanitizer it is destroyed as usual instead: types refer to each other through tagged
// words that the leak checker cannot follow, and the teardown is what that build checks.
void keep_until_exit(std::unique_ptr<State> state, std::unique_ptr<Transaction> transaction) {
  struct Kept {
    std::unique_ptr<State> state;
    std::unique_ptr<Transaction> transaction;
  };
  static auto *kept = new Mutex<std::vector<Kept>>();
  kept->lock()->push_back(Kept{std::move(state), std::move(transaction)});
}

// One run over `listed`, each file under the configuration `finder` gives it.
CommandResult<RunOnceResult> run_listed(const CheckArgs &args, std::string_view version,
                                        const Handles &listed, ConfigFinder finder,
                                        const UpsellSource &upsell, ThreadCount threads,
                                        Timings timings, const FinishResult &collector,
                                        AfterRun after,
                                        const ExpectationName &expectation_name = nullptr) {
  auto owned_state = std::make_unique<State>(std::move(finder), threads);
  State &state = *owned_state;
  // Nothing after this one run reads the trees of the modules it only imports from.
  state.set_keep_dependency_trees(false);
  // Nor is it checked again after an edit, unless the report of whom each module read lists
  // what a module recorded of the others.
  state.set_checked_once(!args.output.dependency_graph.has_value());
  // Nor does it ask what only the editor asks, unless a report reads it.
  state.set_editor_data(args.output.editor_data_read());
  // Nor, when it shows only the listed modules' errors, the standard classes they never read.
  state.set_lazy_standard_classes(lazy_standard_classes(args));
  std::unique_ptr<Transaction> transaction = state.new_transaction(default_require(args), nullptr);
  Handles::All all = listed.all(state.config_finder());

  std::vector<ConfigError> finder_errors = state.config_finder().errors();
  bool mismatch = false;
  for (const ConfigError &e : finder_errors) mismatch |= e.version_mismatch;
  if (mismatch) {
    for (const ConfigError &e : finder_errors) e.print();
    return CommandError::version_mismatch_error();
  }
  state.config_finder().add_errors(std::move(finder_errors));

  std::optional<ArcConfigFile> first_config;
  if (!all.handles.empty()) {
    const Handle &first = all.handles.front();
    first_config = state.config_finder().python_file(first.module_kind(), first.path());
  }
  const ResolvedOutput resolved =
      resolve(args.output, first_config ? first_config->as_ptr() : nullptr);
  COMMANDS_TRY(PreparedRun prepared,
               prepare_cli_run(args, *transaction, all.handles, resolved, timings));
  transaction->run_internal(all.handles, handles_require(args)).expect_not_cancelled();
  RunOnceResult out;
  out.handle_count = all.handles.size();
  COMMANDS_TRY(
      out.status,
      finish_cli_run(FinishInputs{args, version, all.handles, resolved, upsell, expectation_name},
                     std::move(prepared), *transaction, std::move(all.errors),
                     [&out, &collector](std::span<const error::CollectedDiagnostic> display,
                                        const std::filesystem::path &relative_to) {
                       out.result.shown = display.size();
                       if (collector) collector(display, relative_to);
                     }));
  if (!kAddressSanitizer &&
      (after == AfterRun::Exit || args.output.wants_everything_for_handles())) {
    keep_until_exit(std::move(owned_state), std::move(transaction));
  }
  return out;
}

// Takes the files of several modules out of `listed`, each laid out as its project.
Result<std::vector<MarkedProject>> take_marked_projects(Handles &listed) {
  std::vector<MarkedProject> out;
  std::vector<ModulePath> taken;
  for (const ModulePath &path : listed.paths()) {
    TORVANE_TRY(std::optional<MarkedProject> project, MarkedProject::lay_out(path.as_path()));
    if (!project) continue;
    out.push_back(std::move(*project));
    taken.push_back(path);
  }
  for (const ModulePath &path : taken) listed.remove(path);
  return out;
}

} // namespace

CommandResult<RunOnceResult> run_once(const CheckArgs &args, std::string_view version,
                                      std::unique_ptr<Includes> includes, ConfigFinder finder,
                                      const UpsellSource &upsell, ThreadCount threads,
                                      const FinishResult &collector, AfterRun after) {
  COMMANDS_RETURN_IF_ERROR(validate_outputs(args.output.output));
  Timings timings{Clock::now()};
  const Clock::time_point listing_start = Clock::now();
  auto files = includes->files_iter();
  if (!files.ok()) {
    finder.print_errors();
    return std::move(files).error();
  }
  Handles listed = Handles::new_(std::move(files).value());
  std::vector<MarkedProject> projects;
  if (args.behavior.expectations) {
    COMMANDS_TRY(projects, take_marked_projects(listed));
  }
  timings.listing = Clock::now() - listing_start;
  TORVANE_LOG_DEBUG("Checking {} files (listing took {:.2f}s)", listed.size() + projects.size(),
                    static_cast<float>(seconds(timings.listing)));
  if (projects.empty()) {
    if (listed.size() == 0) return RunOnceResult{};
    return run_listed(args, version, listed, std::move(finder), upsell, threads, timings, collector,
                      after);
  }
  // The projects' configurations come from the finder before the other files' run takes it.
  const ModuleNameWithKind unknown{ModuleName::from_str("__unknown__"), ModuleNameKind::Guaranteed};
  std::vector<ArcConfigFile> configs;
  for (const MarkedProject &project : projects) {
    configs.push_back(
        project.config(*finder.python_file(unknown, ModulePath::filesystem(project.file()))));
  }
  RunOnceResult out;
  if (listed.size() > 0) {
    COMMANDS_TRY(out, run_listed(args, version, listed, std::move(finder), upsell, threads, timings,
                                 collector, AfterRun::Continue));
  }
  for (size_t i = 0; i < projects.size(); ++i) {
    const MarkedProject &project = projects[i];
    COMMANDS_TRY(RunOnceResult one,
                 run_listed(args, version, Handles::from_paths(project.files()),
                            ConfigFinder::new_constant(configs[i]), UpsellNone{}, threads,
                            Timings{Clock::now()}, collector,
                            i + 1 == projects.size() ? after : AfterRun::Continue,
                            [&project](const ModulePath &p) { return project.describe(p); }));
    out.handle_count += one.handle_count;
    out.result.shown += one.result.shown;
    if (one.status != CommandStatus::Success && out.status == CommandStatus::Success)
      out.status = one.status;
  }
  return out;
}

} // namespace torvane::commands
