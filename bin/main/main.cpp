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

#if TORVANE_JEMALLOC
#include <jemalloc/jemalloc.h>
#endif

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

namespace {

// The servers live long and idle between edits: a background thread hands back the pages an
// edit's recheck freed, which would otherwise stay dirty until the next burst of allocation
// (tens of megabytes after a round of edits). A short command ends before that matters.
void purge_in_background_for_servers([[maybe_unused]] const std::vector<std::string> &args) {
  // Built without jemalloc (under AddressSanitizer), the allocator is the sanitizer's.
#if TORVANE_JEMALLOC
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i].starts_with("-")) continue;
    if (args[i] != "lsp" && args[i] != "tsp") return;
    bool on = true;
    // Without it the server only keeps more memory, so a refusal is not an error.
    (void)mallctl("background_thread", nullptr, nullptr, &on, sizeof on);
    return;
  }
#endif
}

} // namespace

int main(int argc, char **argv) {
  torvane::exit_on_panic();
  // Writing to a closed pipe gives an error, not a signal.
  std::signal(SIGPIPE, SIG_IGN);
  // Configurations with a `build-system` table open their source database through this.
  torvane::install_source_db_opener();
  std::vector<std::string> args(argv, argv + argc);
  purge_in_background_for_servers(args);
  auto outcome = torvane::commands::run(std::move(args));
  if (outcome.ok()) return *outcome;
  const std::string line = torvane::commands::failure_line(outcome.error()) + "\n";
  if (std::fwrite(line.data(), 1, line.size(), stderr) != line.size() || std::fflush(stderr) != 0) {
    if (errno != EPIPE) torvane::panic("failed printing to stderr");
  }
  return torvane::commands::exit_code_of(outcome.error());
}
