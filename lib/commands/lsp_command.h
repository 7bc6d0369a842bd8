// The `lsp` command: the language server on standard input and output.

#pragma once

#include "lib/commands/args.h"
#include "lib/commands/config_finder.h"
#include "lib/commands/status.h"

#include <memory>
#include <string_view>

namespace torvane::lsp {
class Workspaces;
} // namespace torvane::lsp

namespace torvane::commands {

// The configurer through which the editor's workspace settings complete each configuration
// (the language server's and the type server's).
SharedConfigurer workspace_config_configurer(std::shared_ptr<lsp::Workspaces> workspaces);

// Writes a server's starting line to standard error. A server whose standard error cannot be
// written has nowhere to report anything, so a failed write takes the crash path.
void print_server_starting_line(std::string_view line);

CommandStatusResult run_lsp_command(const LspArgs &args, ThreadCount threads);

} // namespace torvane::commands
