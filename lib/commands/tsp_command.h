// The `tsp` command: the Type Server Protocol server on standard input and output or on a
// local socket (`--transport ipc://<name>`), with an optional configuration that governs
// every file (`--config`).

#pragma once

#include "lib/commands/args.h"
#include "lib/commands/config_finder.h"
#include "lib/commands/status.h"
#include "lib/lsp/connection.h"

namespace torvane::commands {

// The wrapper that `--config` builds: every file is analysed with `config` (loaded from a file
// in `root`), completed by the configurer obtained so far as if found in `root`.
ConfigurerWrapper explicit_config_wrapper(ConfigFile config, std::filesystem::path root,
                                          std::optional<ConfigurerWrapper> previous);

// The handshake, the server state and the TSP loop on an opened connection.
Status run_tsp(lsp::Connection connection, lsp::MessageReader reader, const TspArgs &args,
               std::optional<ConfigurerWrapper> wrapper, ThreadCount threads,
               std::string_view version);

CommandStatusResult run_tsp_command(const TspArgs &args, ThreadCount threads);

} // namespace torvane::commands
