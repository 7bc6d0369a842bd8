// Shell completion scripts for `torvane completion --shell SHELL`. The script is generated
// from a copy of the command tree without what is hidden (`without_hidden`), so hidden
// subcommands and options never appear in it, at any depth. Each script completes
// subcommands, option names and the words of enumerated options, and names the program
// "torvane" whatever the executable is called.

#pragma once

#include "lib/commands/args.h"

#include <memory>
#include <string>

namespace CLI {
class App;
}

namespace torvane::commands {

// A reduced copy of `command`: its name, about text, footer-less; visible options (copied by
// name, help and value name) and visible subcommands, each reduced in turn.
std::unique_ptr<CLI::App> without_hidden(const CLI::App &command);

// The completion script of `shell` for the tree `root` (already reduced).
std::string completion_script(const CLI::App &root, Shell shell);

} // namespace torvane::commands
