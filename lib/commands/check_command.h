// The `check` and `snippet` commands as dispatch reaches them.
//
// `check`: rejects contradictory configuration overrides first, resolves the file arguments
// and their configuration, then runs one check, or with `--watch` watches the roots of the
// file set and re-checks after every batch of changes (which only ends with an error).
//
// `snippet`: checks one code string (or standard input for "-") as the module `__main__` of
// an unsaved buffer named `snippet`, under one configuration.

#pragma once

#include "lib/commands/args.h"
#include "lib/commands/status.h"
#include "util/thread_pool.h"

#include <string_view>

namespace torvane::commands {

CommandStatusResult run_check(FullCheckArgs args, std::string_view version, ThreadCount threads);

CommandStatusResult run_snippet(SnippetCheckArgs args, ThreadCount threads);

} // namespace torvane::commands
