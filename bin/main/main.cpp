// The process entry of `torvane`. The crash hook goes in first, before the command line is
// looked at, so that every later broken invariant, on any thread, ends in the crash report and
// exit code 101. Then `run` handles the whole command line; a failed command is printed here,
// once, as one line, and exits with 4 for a version mismatch of a configuration and 1 for
// anything else.
//
// No command waits on an asynchronous runtime (every command runs to completion on this
// thread), so none is built.

#include "build_system/cache.h"
#include "lib/commands/dispatch.h"
#include "util/panic.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

// Read by jemalloc before the first allocation (the environment's MALLOC_CONF still overrides
// it). By default jemalloc makes four arenas per processor, each with its own metadata and
// retained pages, and each thread caches freed blocks up to 32 KiB; the worker threads share
// four arenas and cache blocks up to 4 KiB (the small nodes and vectors that dominate) with no
// measurable loss of speed, and a check over a large project peaks several megabytes lower.
extern "C" {
const char *malloc_conf = "narenas:4,tcache_max:4096";
}

int main(int argc, char **argv) {
  torvane::exit_on_panic();
  // Writing to a closed pipe gives an error, not a signal.
  std::signal(SIGPIPE, SIG_IGN);
  // Configurations with a `build-system` table open their source database through this.
  torvane::install_source_db_opener();
  std::vector<std::string> args(argv, argv + argc);
  auto outcome = torvane::commands::run(std::move(args));
  if (outcome.ok()) return *outcome;
  const std::string line = torvane::commands::failure_line(outcome.error()) + "\n";
  if (std::fwrite(line.data(), 1, line.size(), stderr) != line.size() || std::fflush(stderr) != 0) {
    if (errno != EPIPE) torvane::panic("failed printing to stderr");
  }
  return torvane::commands::exit_code_of(outcome.error());
}
