// `run`: the whole command line between the process entry and a command. It expands argument
// files, applies the language-server filter, parses, starts logging, applies the colour
// choice, runs exactly one subcommand and maps its status to the exit code. Help, version and
// usage errors end here with their own exit codes (0 and 2). A command's failure comes back
// as a `CommandError`, which the entry prints once.

#pragma once

#include "lib/commands/arg_files.h"
#include "lib/commands/args.h"
#include "lib/commands/status.h"

#include <cstdint>
#include <string>
#include <vector>

namespace torvane::commands {

// `argv` holds the program name first, as the system gave it.
CommandResult<uint8_t> run(std::vector<std::string> argv);

// Runs one member of `Command` (the version is the program's, the configurer wrapper absent).
CommandStatusResult run_command(Command command, ThreadCount threads);

// The names the language server keeps after "lsp": its own options, the global ones, "help".
LspKnownOptions lsp_known_options(ArgsParser &parser);

} // namespace torvane::commands
