/*
 * Type checks a given set of handles under a configuration built in memory from defaults, a Python
 * version, a platform and a source database. The check runs in a single transaction, and its
 * diagnostics are gathered into lists that outlive it, with an optional report written from the
 * same lists. The small functions at the end join, order, filter and serialise such diagnostics.
 */
#include "lib/commands/internal/build_tool_check.h"

#include "config/finder.h"
#include "lib/error/errors.h"
#include "lib/error/legacy.h"
#include "lib/state/state.h"

#include <algorithm>

namespace torvane::commands {

ConfigFile build_tool_config(PythonVersion version, PythonPlatform platform,
                             std::shared_ptr<const SourceDatabase> source_db) {
  ConfigFile config = ConfigFile::default_();
  config.python_environment.python_version = version;
  config.python_environment.python_platform = std::move(platform);
  // An explicitly empty list; with the interpreter query skipped as well, the settings take
  // nothing from a Python installed on the machine.
  config.python_environment.site_package_path = PathList{};
  config.interpreters.skip_interpreter_query = true;
  config.extra_file_extensions.clear();
  config.disable_search_path_heuristics = true;
  config.source_db = std::move(source_db);
  return config;
}

BuildToolErrors check_with_config(ConfigFile config, std::span<const Handle> handles,
                                  ThreadCount threads, Require require,
                                  std::unique_ptr<Subscriber> subscriber,
                                  std::shared_ptr<corvik::CorvikReporter> corvik) {
  std::error_code ec;
  const std::filesystem::path here = std::filesystem::current_path(ec);
  (void)config.configure_at(ec ? std::nullopt : std::optional(here));
  State state(ConfigFinder::new_constant(ArcConfigFile(std::move(config))), threads);
  std::unique_ptr<Transaction> transaction = state.new_transaction(require, std::move(subscriber));
  // Attached before the run, so that the reporter is in place while the modules are checked.
  if (corvik) corvik::CorvikReporter::attach(corvik, *transaction);
  // A caller may ask for less than a check needs; the level is raised to at least Check and never
  // lowered.
  transaction->run_internal(handles, std::max(require, Require::Check)).expect_not_cancelled();
  const error::Errors errors = transaction->get_errors(handles);
  BuildToolErrors out;
  out.collected = errors.collect_errors();
  out.unused = errors.collect_unused_ignore_errors_for_display(out.collected);
  if (corvik) {
    // The report lists what the command writes apart from suppressions: hints, revealed types
    // and unused suppressions included, but not the unused suppressions the configuration
    // silences.
    std::vector<error::CollectedDiagnostic> reported;
    // The records point into the lists of `out`, which must not change until the report is
    // written.
    for (const std::vector<error::Error> *list :
         {&out.collected.shown, &out.collected.hints, &out.collected.reveal_types,
          &out.unused.shown, &out.unused.hints}) {
      for (const error::Error &e : *list) {
        reported.push_back(error::CollectedDiagnostic{&e, e.severity(), e.baseline_status()});
      }
    }
    reported = error::Errors::merge_display_errors(std::move(reported), {});
    out.corvik = corvik->write_project_file(*transaction, handles, reported);
  }
  return out;
}

// Both must be different vectors. `from` keeps its length but holds moved-from elements
// afterwards.
void append_errors(std::vector<error::Error> &to, std::vector<error::Error> &from) {
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

std::vector<error::Error> sorted_errors(std::vector<error::Error> errors) {
  // Merging with an empty second list is used for its ordering alone.
  return error::Errors::merge_display_errors(std::move(errors), {});
}

error_internal::OrderedJson legacy_record(const error::Error &e, bool suppressed) {
  error::LegacyError record = error::LegacyError::with_path(
      error::relative_path(std::filesystem::path(), e.module().path().as_path()), e);
  record.suppressed = suppressed;
  return record.to_json();
}

bool at_least(const error::Error &e, Severity min) {
  // Revealed types pass whatever the minimum; for the rest the bound is inclusive.
  return e.error_kind() == ErrorKind::RevealType || e.severity() >= min;
}

} // namespace torvane::commands
