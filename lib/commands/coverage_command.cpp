// `coverage report` (the JSON report on standard output), `coverage check` (one overall
// percentage, the findings for symbols that lack coverage, and a threshold gate) and the
// deprecated top-level `report`. Both subcommands list the files and build the module handles
// as `check` does, then run the collection of lib/commands/coverage once.

#include "lib/commands/project_tools.h"

#include "config/version.h"
#include "lib/commands/coverage/collect.h"
#include "lib/commands/files.h"
#include "lib/commands/handles.h"
#include "lib/error/collector.h"
#include "lib/error/output.h"
#include "lib/error/output_support.h"
#include "lib/state/state.h"
#include "util/check.h"
#include "util/display.h"
#include "util/log.h"

#include <fmt/format.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace torvane::commands {

namespace {

namespace cov = coverage;

// Shared by both subcommands. Config errors and unread files are only logged here and do not fail
// the call, so each caller must look at `collected.unread` and decide on the exit status itself.
CommandResult<cov::Collected> collect(const FilesArgs &files, const ConfigOverrideArgs &overrides,
                                      const cov::CollectOptions &options, ThreadCount threads) {
  COMMANDS_TRY(ListedProject project, list_project(files, overrides, threads));
  cov::Collected collected =
      cov::collect_module_reports(*project.state, project.handles, *project.includes, options);
  project.state->config_finder().print_errors();
  for (const Error &error : collected.unread) TORVANE_LOG_ERROR("{}", error.alternate());
  return collected;
}

// A file that was never read counts nowhere, so a report without it must not pass for a whole
// one.
Error unread_failure(const cov::Collected &collected) {
  return Error::format("Failed to read {} file(s); the coverage counts leave them out",
                       collected.unread.size());
}

// Standard output, a broken pipe counting as success.
Status write_stdout(std::string_view text) {
  error::StreamLock lock(stdout);
  // The flush belongs to the test: stdio buffers the text, so a closed pipe or a full disk may
  // show up only when the buffer is written out.
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    if (errno == EPIPE) return Ok{};
    return Error::format("failed to write to standard output: {}", std::strerror(errno));
  }
  return Ok{};
}

// Standard error that cannot be written leaves nobody to tell; the exit status still does.
void write_stderr_line(std::string_view text) {
  (void)std::fwrite(text.data(), 1, text.size(), stderr);
  (void)std::fflush(stderr);
}

std::string colored(std::string_view text, std::string_view color) {
  // The decision looks at stderr alone, so the result suits text bound for stderr. With stdout
  // redirected to a file, the summary line can still be coloured.
  if (!error::should_colorize(stderr)) return std::string(text);
  return fmt::format("\x1b[{}m{}\x1b[0m", color, text);
}

// A number in the shortest decimal form that reads back as it, never in exponent notation:
// "150", "100.5", "-1", "100000000000000000000"; "inf" and "NaN" for the values without digits.
std::string shortest_decimal(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // fmt already yields the shortest digits that read back as the value, but switches to exponent
  // notation for very large and very small magnitudes. The rest only moves the decimal point and
  // never rounds again.
  std::string shortest = fmt::format("{}", value);
  const size_t e = shortest.find('e');
  if (e == std::string::npos) return shortest;
  // The exponent carries its sign, as in "1.5e+20" or "1e-07", and atoi accepts both forms.
  const int exponent = std::atoi(shortest.c_str() + e + 1);
  std::string mantissa = shortest.substr(0, e);
  const bool negative = mantissa.front() == '-';
  if (negative) mantissa.erase(0, 1);
  const size_t dot = mantissa.find('.');
  const int whole = static_cast<int>(dot == std::string::npos ? mantissa.size() : dot);
  if (dot != std::string::npos) mantissa.erase(dot, 1);
  // Where the decimal point falls among the digits.
  const int point = whole + exponent;
  // For "1.5e+20" the digits are "15", whole is 1 and point is 21, so 19 zeros follow the digits.
  // For "1e-07" point is -6, which gives "0.", six zeros and "1".
  const int digits = static_cast<int>(mantissa.size());
  std::string out = negative ? "-" : "";
  if (point <= 0) {
    out += "0." + std::string(static_cast<size_t>(-point), '0') + mantissa;
  } else if (point >= digits) {
    out += mantissa + std::string(static_cast<size_t>(point - digits), '0');
  } else {
    out += mantissa.substr(0, static_cast<size_t>(point)) + "." +
           mantissa.substr(static_cast<size_t>(point));
  }
  return out;
}

CommandStatusResult run_coverage_check(const CoverageCheckArgs &args, ThreadCount threads) {
  COMMANDS_RETURN_IF_ERROR(args.config_override.validate());
  // Written as a negated range test so that NaN is rejected too: every comparison with NaN is
  // false, which `< 0 || > 100` would let through.
  if (!(args.fail_under >= 0.0 && args.fail_under <= 100.0)) {
    return Error::format("--fail-under must be between 0 and 100, got {}",
                         shortest_decimal(args.fail_under));
  }
  cov::CollectOptions options;
  options.prefer_stubs = args.prefer_stubs;
  options.public_only = args.public_only;
  options.gate_strict = args.strict;
  COMMANDS_TRY(cov::Collected collected,
               collect(args.files, args.config_override, options, threads));
  // Slots are summed over the modules before dividing, so large modules weigh more. One module at
  // 1 of 1 and another at 0 of 99 give 1%, not the 50.5% mean of their percentages.
  uint64_t typable = 0;
  uint64_t typed = 0;
  uint64_t any = 0;
  for (const cov::types::ModuleReport &r : collected.reports) {
    typable += r.n_typable;
    typed += r.n_typed;
    any += r.n_any;
  }
  // Slots counted as any are covered unless the check is strict. With 8 typable, 5 typed and 1
  // any, the result is 75%, or 62.5% under strict.
  const uint64_t covered = args.strict ? typed : typed + any;
  // With nothing typable the result is 100, which meets any accepted threshold. Dividing 0 by 0
  // would give NaN and fail every one.
  const double percentage =
      typable == 0 ? 100.0 : static_cast<double>(covered) / static_cast<double>(typable) * 100.0;
  const std::string line = fmt::format(
      "{} {:.2f}% ({} of {} typable)", args.strict ? "strict type coverage" : "type coverage",
      percentage, number_thousands(covered), number_thousands(typable));

  // The records point into `collected.findings`, which must stay unchanged until they are written.
  std::vector<error::CollectedDiagnostic> records;
  records.reserve(collected.findings.size());
  for (const error::Error &e : collected.findings) {
    records.push_back(error::CollectedDiagnostic{&e, e.severity(), e.baseline_status()});
  }
  std::error_code ec;
  std::filesystem::path relative_to = std::filesystem::current_path(ec);
  if (ec) relative_to.clear();
  COMMANDS_RETURN_IF_ERROR(
      error::write_errors_to_console(args.output_format, program_version(), relative_to, records));

  // Tested ahead of the threshold: the percentage is still shown, but a run with unread files ends
  // in an error whatever its coverage.
  if (!collected.unread.empty()) {
    write_stderr_line(fmt::format("{} {}\n", colored(" INFO", "32"), line));
    return unread_failure(collected);
  }
  // The margin absorbs floating-point rounding: 29 of 100 computes as slightly less than 29 and
  // must still pass a threshold of 29. The unrounded percentage is compared, not the two decimals
  // printed.
  if (percentage + 1e-9 >= args.fail_under) {
    write_stderr_line(fmt::format("{} {}\n", colored(" INFO", "32"), line));
    return CommandStatus::Success;
  }
  write_stderr_line(fmt::format("{} {} is below the {:.2f}% threshold\n", colored("ERROR", "31"),
                                line, args.fail_under));
  return CommandStatus::Failure;
}

} // namespace

CommandStatusResult run_coverage_report(ReportArgs args, ThreadCount threads) {
  COMMANDS_RETURN_IF_ERROR(args.environment.validate());
  if (args.public_only && args.module) {
    return Error::format("--module and --public-only cannot be combined");
  }
  ConfigOverrideArgs overrides;
  overrides.environment = args.environment;
  cov::CollectOptions options;
  options.prefer_stubs = args.prefer_stubs;
  options.module_override = args.module;
  options.public_only = args.public_only;
  COMMANDS_TRY(cov::Collected collected, collect(args.files, overrides, options, threads));
  cov::types::FullReport report;
  report.module_reports = std::move(collected.reports);
  // Computed from `report.module_reports`, because `collected.reports` has just been moved from.
  report.summary = cov::types::ReportSummary::of(report.module_reports);
  // The JSON goes out before the unread test, so a consumer receives the partial report along with
  // the failing status.
  COMMANDS_RETURN_IF_ERROR(write_stdout(cov::types::to_json(report) + "\n"));
  if (!collected.unread.empty()) return unread_failure(collected);
  return CommandStatus::Success;
}

CommandStatusResult run_coverage(CoverageCommand command, ThreadCount threads) {
  if (auto *report = std::get_if<CoverageReport>(&command)) {
    return run_coverage_report(std::move(report->args), threads);
  }
  return run_coverage_check(std::get<CoverageCheck>(command).args, threads);
}

} // namespace torvane::commands
