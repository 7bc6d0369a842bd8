// The project tools beside `check`: `init` (write a fresh or migrated configuration, then run a
// first check and offer a baseline or suppression comments), `suppress` (add suppression
// comments for a project's errors, or remove unused ones), and `dump-config` (which
// configuration governs which files, and how imports are resolved), `stubgen` (write `.pyi`
// stubs of the selected modules) and `coverage` (type-coverage report and threshold gate). Each is
// a function of its parsed arguments as dispatch reaches it.

#pragma once

#include "lib/commands/args.h"
#include "lib/commands/status.h"
#include "util/thread_pool.h"

#include <filesystem>
#include <string_view>
#include <vector>

namespace torvane::commands {

CommandStatusResult run_init(InitArgs args, ThreadCount threads);

// A yes/no question on the terminal whose default is no: with `non_interactive` no at once,
// printing nothing; else yes exactly when the trimmed answer line is "y" or "Y".
bool prompt_user_confirmation(bool non_interactive, std::string_view prompt);

struct ConfiguredCheck {
  CommandStatus status = CommandStatus::Success;
  size_t errors = 0;
};
// One check of the project of the configuration at `config`, printing no diagnostics, with
// `extra` appended to the check's own arguments.
CommandResult<ConfiguredCheck> run_configured_check(const std::filesystem::path &config,
                                                    std::vector<std::string> extra,
                                                    ThreadCount threads);

CommandStatusResult run_suppress(SuppressArgs args, ThreadCount threads);

CommandStatusResult run_dump_config(DumpConfigArgs args);

CommandStatusResult run_stubgen(StubgenArgs args, ThreadCount threads);

// `coverage report` and `coverage check`; `run_coverage_report` also serves the deprecated
// top-level `report`.
CommandStatusResult run_coverage(CoverageCommand command, ThreadCount threads);
CommandStatusResult run_coverage_report(ReportArgs args, ThreadCount threads);

} // namespace torvane::commands
