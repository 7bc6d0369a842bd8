// File: lib/commands/check_command.cpp

#include "lib/commands/check_command.h"

namespace torvane::commands {

CommandStatusResult run_check(FullCheckArgs args, std::string_view version, ThreadCount threads) {
  (void)args;
  (void)version;
  (void)threads;
  return Error("`torvane check` is not built yet");
}

CommandStatusResult run_snippet(SnippetCheckArgs args, ThreadCount threads) {
  (void)args;
  (void)threads;
  return Error("`torvane snippet` is not built yet");
}

} // namespace torvane::commands
