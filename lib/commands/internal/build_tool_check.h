// What `tolk-check` and `bazel-check` share: the configuration they build in code (the Python
// settings and search path of their input, no interpreter query, no heuristics, their fixed
// source database), one analysis run over the handles to check, the two gatherings of its
// errors, and the legacy JSON record of one error.

#pragma once

#include "lib/report/corvik/reporter.h"

#include "config/config_file.h"
#include "lib/error/collector.h"
#include "lib/error/internal/json.h"
#include "lib/state/step.h"
#include "lib/state/subscriber.h"
#include "python_model/handle.h"
#include "util/thread_pool.h"

#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace torvane::commands {

// A default configuration with the input's Python settings, an empty site-package list, no
// interpreter query, no search-path heuristics, no extra file extensions and the command's
// source database (shared).
ConfigFile build_tool_config(PythonVersion version, PythonPlatform platform,
                             std::shared_ptr<const SourceDatabase> source_db);

struct BuildToolErrors {
  // The first gathering (shown, hints, reveal_type, suppressed, disabled).
  error::CollectedErrors collected;
  // The unused suppressions, as shown, hints and disabled.
  error::CollectedErrors unused;
  // The corvik report's failure, when one was written and failed.
  Status corvik = Ok{};
};

// Completes the configuration (its problems are discarded), makes it the configuration of every
// file, runs one transaction over `handles` and gathers the errors of those modules only. The
// handles are checked whole; `require` is how far the modules they import are taken. With a
// corvik reporter, the run writes the report, its errors file listing the shown errors, hints,
// revealed types and the unused suppressions not configured away.
BuildToolErrors check_with_config(ConfigFile config, std::span<const Handle> handles,
                                  ThreadCount threads, Require require,
                                  std::unique_ptr<Subscriber> subscriber,
                                  std::shared_ptr<corvik::CorvikReporter> corvik = nullptr);

// Moves the errors of `from` to the end of `to`.
void append_errors(std::vector<error::Error> &to, std::vector<error::Error> &from);

// Sorted stably by (module name, module path, range start, range end).
std::vector<error::Error> sorted_errors(std::vector<error::Error> errors);

// The legacy JSON record of an error, its path relative to the current directory; `suppressed`
// marks an error that an ignore comment suppressed.
error_internal::OrderedJson legacy_record(const error::Error &e, bool suppressed = false);

// Whether the error stays under `--min-severity`: `reveal-type` always does.
bool at_least(const error::Error &e, Severity min);

} // namespace torvane::commands
