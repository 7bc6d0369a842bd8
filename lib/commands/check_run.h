// One check run: list the files, build the analysis state, run one transaction over every
// listed module (`run_once`), and finish it (`finish_cli_run`): gather the diagnostics, apply
// `--only`, the baseline and the severity thresholds, edit suppression comments when asked,
// write the outputs, print counts, summaries and the result line, write the reports and decide
// the status. `prepare_cli_run` is what every caller does between opening the transaction and
// running it (baseline checks, memory sampler, progress display).

#pragma once

#include "config/finder.h"
#include "lib/commands/args.h"
#include "lib/commands/output_args.h"
#include "lib/commands/status.h"
#include "lib/commands/unconfigured.h"
#include "lib/report/corvik/reporter.h"
#include "lib/state/state.h"
#include "util/includes.h"
#include "util/memory.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace torvane::duzadi {
class DuzadiReporter;
}

namespace torvane::commands {

using Clock = std::chrono::steady_clock;

// The phases of one run.
struct Timings {
  Clock::time_point start;
  Clock::duration listing{};
  Clock::duration checking{};
  Clock::duration reporting{};

  // "4.21s (listing 0.15s, reporting 0.30s, checking 3.74s)": the total up to `now`, then the
  // phases worth naming, shortest first.
  std::string to_string(Clock::time_point now = Clock::now()) const;
};

struct PreparedRun {
  std::shared_ptr<TestSubscriber> demand_tree_subscriber;
  // The braskx report, created (with its directories) before the run.
  std::shared_ptr<duzadi::DuzadiReporter> duzadi;
  MemoryUsageTrace memory_trace;
  Timings timings;
  Clock::time_point check_start;
  // Writes each module's corvik files during the run, the project files after it.
  std::shared_ptr<corvik::CorvikReporter> corvik = {};
};

// What the plain check keeps of a run: how many diagnostics were shown.
struct CheckResult {
  size_t shown = 0;
};

// The two analysis levels of a run: the transaction's default, and the one of the listed
// modules.
Require default_require(const CheckArgs &args);
Require handles_require(const CheckArgs &args);
// Whether the run's standard-class table looks up the classes its modules never read only when
// they are read (`State::set_lazy_standard_classes`): when it shows no more than the listed
// modules' own errors, so a module that only the table would load changes nothing shown.
bool lazy_standard_classes(const CheckArgs &args);

CommandResult<PreparedRun> prepare_cli_run(const CheckArgs &args, Transaction &transaction,
                                           std::span<const Handle> handles,
                                           const ResolvedOutput &resolved, Timings timings);

// The final list of diagnostics goes to `result`; its status comes back with it.
using FinishResult = std::function<void(std::span<const error::CollectedDiagnostic> display,
                                        const std::filesystem::path &relative_to)>;

// With `--expectations`, a failure names a module by `expectation_name` when given.
using ExpectationName = std::function<std::string(const ModulePath &)>;

// What finishing a run reads of it besides the transaction.
struct FinishInputs {
  const CheckArgs &args;
  // For the SARIF writer.
  std::string_view version;
  std::span<const Handle> handles;
  const ResolvedOutput &resolved;
  // Where the unconfigured-project hint comes from.
  const UpsellSource &upsell;
  ExpectationName expectation_name = nullptr;
};

// Ends the run: takes the progress display out of `transaction`, prints the configuration
// errors (the finder's, then `config_errors`), and turns the diagnostics into what the user
// sees, in order: collect, apply the baseline, filter by `--only`, set apart those below the
// shown severity, edit suppression comments, maintain the baseline, count, write the outputs,
// print counts, summaries and the result line, write the reports and decide the status. An
// error ends it at once. The final list goes to `result`.
CommandResult<CommandStatus> finish_cli_run(const FinishInputs &run, PreparedRun prepared,
                                            Transaction &transaction,
                                            std::vector<ConfigError> config_errors,
                                            const FinishResult &result = nullptr);

struct RunOnceResult {
  CommandStatus status = CommandStatus::Success;
  CheckResult result;
  size_t handle_count = 0;
};

// What follows a run in the process. When the process ends right after it, the last run's
// analysis is left to the end of the process instead of being destroyed block by block.
enum class AfterRun { Continue, Exit };

// Lists the files and checks them in one run. With `--expectations`, a listed file of several
// modules (marker lines `# --- pkg/mod.py`) is checked as a temporary project of its own after
// the other files (see marked_project.h); the first failure is the result.
// `collector`, when given, also receives each run's final list of diagnostics.
CommandResult<RunOnceResult> run_once(const CheckArgs &args, std::string_view version,
                                      std::unique_ptr<Includes> includes, ConfigFinder finder,
                                      const UpsellSource &upsell, ThreadCount threads,
                                      const FinishResult &collector = nullptr,
                                      AfterRun after = AfterRun::Continue);

// The result line's parts (without the logging) for one run, exposed for tests.
struct SummaryInputs {
  size_t error_count = 0;
  Severity error_severity = Severity::Error;
  std::span<const error::CollectedDiagnostic> display;
  size_t suppressed = 0;
  size_t visible_baselined = 0;
  bool omit_errors_output = false;
  std::span<const error::CollectedDiagnostic> hidden;
};
std::string summary_line(const SummaryInputs &inputs);

} // namespace torvane::commands
