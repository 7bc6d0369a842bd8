// Running a child process and capturing what it prints: the interpreter query, the conda query
// and the interpreter discovery command use it. The child reads nothing (its standard input is
// /dev/null, never the language server's channel), runs in its own process group, and is stopped
// with everything it started when it outlives the timeout, so a hanging program never hangs the
// checker.

#pragma once

#include "util/result.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace torvane {

struct ProcessOutput {
  // The exit code of a normal exit; absent when a signal ended the process.
  std::optional<int> exit_code;
  // The signal that ended the process.
  std::optional<int> signal;
  bool timed_out = false;
  std::string stdout_bytes;
  std::string stderr_bytes;

  bool success() const { return !timed_out && exit_code == 0; }
  // "exit status: 1", "signal: 9 (SIGKILL)".
  std::string status_text() const;
};

struct ProcessOptions {
  // The working directory; the current one when absent.
  std::optional<std::filesystem::path> cwd;
  std::chrono::milliseconds timeout{std::chrono::seconds(20)};
};

// Runs `program` (a path, or a name looked up on PATH) with `args`. Fails only when the process
// cannot be started, with the operating system's reason ("No such file or directory (os error
// 2)").
Result<ProcessOutput> run_process(const std::filesystem::path &program,
                                  const std::vector<std::string> &args,
                                  const ProcessOptions &options = {});

// An operating-system error number as text: "No such file or directory (os error 2)".
std::string os_error_text(int err);

} // namespace torvane
