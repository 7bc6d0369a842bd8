// File: lib/commands/lsp_command.h
//
// The `lsp` command: the language server on standard input and output.

#pragma once

#include "lib/commands/args.h"
#include "lib/commands/status.h"

namespace torvane::commands {

CommandStatusResult run_lsp_command(const LspArgs &args, ThreadCount threads);

} // namespace torvane::commands
