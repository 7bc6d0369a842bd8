// `bazel-check`: a Bazel rule's per-target check. Reads the target's input document, builds its
// module map, checks the check roots under a configuration made from the input alone, writes
// {"diagnostics": [...]} compactly to the output file and echoes the diagnostics on standard
// error. Status 0: nothing kept; 1: errors in the target; 2 (exit code 3): the check could not
// run, with the reason on standard error and no output file written.

#pragma once

#include "lib/commands/args.h"
#include "lib/commands/status.h"

namespace torvane::commands {

CommandStatusResult run_bazel_check(const BazelCheckArgs &args, ThreadCount threads);

} // namespace torvane::commands
