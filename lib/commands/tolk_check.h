// `tolk-check`: the tolk build tool's per-target check. Reads the target's input manifest,
// builds the fixed source database of its files, checks the target's own modules (and, on
// request, its dependencies) under a configuration made in code, and writes the errors as one
// JSON document ({"errors": [...]}) to a file or to standard output. The exit status says only
// whether the command worked, not whether errors were found.

#pragma once

#include "lib/commands/args.h"
#include "lib/commands/status.h"

namespace torvane::commands {

CommandStatusResult run_tolk_check(const TolkCheckArgs &args, ThreadCount threads);

} // namespace torvane::commands
