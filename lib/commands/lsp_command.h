// The `lsp` command: the language server on standard input and output.

#pragma once

#include "lib/commands/args.h"
#include "lib/commands/config_finder.h"
#include "lib/commands/status.h"

#include <memory>

namespace torvane::lsp {
class Workspaces;
} // namespace torvane::lsp

namespace torvane::commands {

// The configurer through which the editor's workspace settings complete each configuration
// (the language server's and the type server's).
SharedConfigurer workspace_config_configurer(std::shared_ptr<lsp::Workspaces> workspaces);

CommandStatusResult run_lsp_command(const LspArgs &args, ThreadCount threads);

} // namespace torvane::commands
