// File: lib/commands/lsp_command.cpp

#include "lib/commands/lsp_command.h"

#include "config/version.h"
#include "lib/commands/config_finder.h"
#include "lib/lsp/server/server.h"

#include <cstdio>

namespace torvane::commands {

CommandStatusResult run_lsp_command(const LspArgs &args, ThreadCount threads) {
  const auto start = std::chrono::steady_clock::now();
  std::fputs("starting generic LSP server\n", stderr);
  lsp::ServerOptions options;
  switch (args.indexing_mode) {
  case IndexingMode::None:
    options.indexing_mode = lsp::IndexingMode::None;
    break;
  case IndexingMode::LazyNonBlockingBackground:
    options.indexing_mode = lsp::IndexingMode::LazyNonBlockingBackground;
    break;
  case IndexingMode::LazyBlocking:
    options.indexing_mode = lsp::IndexingMode::LazyBlocking;
    break;
  }
  options.workspace_indexing_limit = args.workspace_indexing_limit;
  options.build_system_blocking = args.build_system_blocking;
  options.threads = threads;
  options.server_version = std::string(program_version());
  options.start_time = start;
  options.make_config_finder = [](std::shared_ptr<lsp::Workspaces>) {
    return default_config_finder_with_overrides(ConfigOverrideArgs{}, std::nullopt);
  };
  Status served = lsp::run_lsp(lsp::ConnectionParts::stdio(), std::move(options));
  if (!served.ok()) return std::move(served).error();
  std::fputs("shutting down server\n", stderr);
  std::fflush(stderr);
  return CommandStatus::Success;
}

} // namespace torvane::commands
