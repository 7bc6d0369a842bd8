/*
 * Maps a command's outcome to the process exit code, and a failed command's error chain to the
 * line printed for it.
 */
#include "lib/commands/status.h"

namespace torvane::commands {

uint8_t exit_code_of(CommandStatus status) {
  switch (status) {
  case CommandStatus::Success:
    return 0;
  case CommandStatus::Failure:
    return 1;
  case CommandStatus::Unable:
    // Not the enumerator's own value, since 2 is `kExitUsage`.
    return 3;
  }
  return 1;
}

std::string failure_line(const CommandError &error) { return error.error.alternate(); }

uint8_t exit_code_of(const CommandError &error) {
  return error.version_mismatch ? kExitFatalConfig : kExitFailure;
}

} // namespace torvane::commands
