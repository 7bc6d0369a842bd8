// The process entry of `torvane`. The crash hook goes in first, before the command line is
// looked at, so that every later broken invariant, on any thread, ends in the crash report and
// exit code 101. Then `run` handles the whole command line; a failed command is printed here,
// once, as one line, and exits with 4 for a version mismatch of a configuration and 1 for
// anything else.
//
// No command waits on an asynchronous runtime (every command runs to completion on this
// thread), so none is built.

#include "build_system/cache.h"
#include "lib/commands/args.h"
#include "lib/commands/dispatch.h"
#include "util/panic.h"

#if TORVANE_JEMALLOC
#include <jemalloc/jemalloc.h>
#endif

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

// Read by jemalloc before the first allocation (the environment's MALLOC_CONF still overrides
// it). By default jemalloc makes four arenas per processor, each with its own metadata and
// retained pages, and each thread caches freed blocks up to 32 KiB; the worker threads share
// two arenas and cache blocks up to 4 KiB (the small nodes and vectors that dominate) with no
// measurable loss of speed, and a check over a large project peaks several megabytes lower.
// Each arena keeps its own partly filled slabs and dirty pages: at 8 threads, two arenas
// instead of four take about 2 MB off Django's peak, with SymPy's time unchanged; a single
// arena saves 3 MB but costs SymPy about 3 % more CPU (the threads wait on its locks).
// A thread's cache is trimmed after every 1 MiB allocated instead of every 64 KiB: the trims
// flushed blocks the thread asked for again at once (25 M instructions on Django, 0.5 %),
// for about half a megabyte more at Django's peak.
extern "C" {
const char *malloc_conf = "narenas:2,tcache_max:4096,tcache_gc_incr_bytes:1048576";
}

namespace {

// Milliseconds a freed page of `check` stays dirty before jemalloc returns it (its default is
// ten seconds, longer than most checks). Zero returns everything at once and cost about 15 %
// of the wall time of a Django check. Every return is a madvise whose TLB shootdown interrupts
// every running worker: 50 ms made Django's check at 8 threads return pages some 790 times
// (4,080 shootdowns in all), 200 ms some 310 times (2,260), for about 2 % less CPU on Django
// and SymPy at 8 threads and no higher peak at one thread; 500 ms put 10 % on SymPy's peak at
// 8 threads.
[[maybe_unused]] constexpr ssize_t kCheckDirtyDecayMs = 200;

// The servers live long and idle between edits: a background thread hands back the pages an
// edit's recheck freed, which would otherwise stay dirty until the next burst of allocation
// (tens of megabytes after a round of edits). A check frees whole syntax trees and answer
// tables of finished modules while it still grows: a short decay hands those pages back while
// it runs, so they are reused or returned instead of adding to its peak (SymPy's at 8 threads
// is 400 MB, against 507 MB when nothing is returned; Django's barely moves), for a little
// more system time. Other commands keep the default.
void tune_allocator_for_command([[maybe_unused]] std::optional<std::string_view> command) {
  // Built without jemalloc (under AddressSanitizer), the allocator is the sanitizer's.
#if TORVANE_JEMALLOC
  if (command == "lsp" || command == "tsp") {
    bool on = true;
    // Without it the server only keeps more memory, so a refusal is not an error.
    (void)mallctl("background_thread", nullptr, nullptr, &on, sizeof on);
  } else if (command == "check") {
    // A decay the environment's MALLOC_CONF asks for wins.
    const char *conf = std::getenv("MALLOC_CONF");
    if (conf != nullptr && std::strstr(conf, "dirty_decay_ms") != nullptr) return;
    ssize_t decay_ms = kCheckDirtyDecayMs;
    // The arenas made from now on, then those that exist (the first, at least); a refusal
    // only keeps more memory.
    (void)mallctl("arenas.dirty_decay_ms", nullptr, nullptr, &decay_ms, sizeof decay_ms);
    unsigned arenas = 0;
    size_t size = sizeof arenas;
    if (mallctl("arenas.narenas", &arenas, &size, nullptr, 0) != 0) return;
    for (unsigned a = 0; a < arenas; ++a) {
      char name[48];
      std::snprintf(name, sizeof name, "arena.%u.dirty_decay_ms", a);
      (void)mallctl(name, nullptr, nullptr, &decay_ms, sizeof decay_ms);
    }
  }
#endif
}

// The program's relocation table (half a megabyte: the 20,000 addresses of its virtual tables,
// type records and tables of pointers) is read once, by the loader, before `main`; its pages
// of the file would stay mapped, and counted in every run's resident size, until the exit.
// Handing them back costs one call; if something read the table again, its pages would be
// read back from the file cache.
void release_relocation_pages() {
  struct Program {
    ElfW(Addr) bias = 0;
    const ElfW(Dyn) *dynamic = nullptr;
  } program;
  // The first object is the program itself.
  (void)dl_iterate_phdr(
      [](dl_phdr_info *info, size_t, void *out) {
        auto *found = static_cast<Program *>(out);
        found->bias = info->dlpi_addr;
        for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
          if (info->dlpi_phdr[i].p_type != PT_DYNAMIC) continue;
          found->dynamic =
              reinterpret_cast<const ElfW(Dyn) *>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
        }
        return 1;
      },
      &program);
  const ElfW(Addr) bias = program.bias;
  const ElfW(Dyn) *dynamic = program.dynamic;
  if (dynamic == nullptr) return;
  ElfW(Addr) table = 0;
  ElfW(Xword) size = 0;
  for (const ElfW(Dyn) *entry = dynamic; entry->d_tag != DT_NULL; ++entry) {
    if (entry->d_tag == DT_RELA) table = entry->d_un.d_ptr;
    if (entry->d_tag == DT_RELASZ) size = entry->d_un.d_val;
  }
  if (table == 0 || size == 0) return;
  // The loader may have moved the table's address in the dynamic section by the load bias.
  if (table < bias) table += bias;
  const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  const uintptr_t begin = (table + page - 1) / page * page;
  const uintptr_t end = (table + size) / page * page;
  if (end <= begin) return;
  // Read-only pages of the file: a refusal only keeps them mapped.
  (void)::madvise(reinterpret_cast<void *>(begin), end - begin, MADV_DONTNEED);
}

// A standard stream closed by whoever started the program is opened again on the null device.
// Left closed, its number would go to the next file the program opens, and what is printed on
// that stream would land in that file; output to it is dropped instead, as if it went nowhere.
void reopen_closed_standard_streams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is the closed one; a refusal leaves it closed, as it was.
    const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened != -1 && opened != fd) {
      (void)::dup2(opened, fd);
      (void)::close(opened);
    }
  }
}

} // namespace

int main(int argc, char **argv) {
  reopen_closed_standard_streams();
  torvane::exit_on_panic();
  release_relocation_pages();
  // Writing to a closed pipe gives an error, not a signal.
  std::signal(SIGPIPE, SIG_IGN);
  // Configurations with a `build-system` table open their source database through this.
  torvane::install_source_db_opener();
  std::vector<std::string> args(argv, argv + argc);
  // The program's name first, when the system gave one.
  tune_allocator_for_command(torvane::commands::command_named(
      args.empty() ? std::span<const std::string>()
                   : std::span<const std::string>(args).subspan(1)));
  auto outcome = torvane::commands::run(std::move(args));
  if (outcome.ok()) return *outcome;
  const std::string line = torvane::commands::failure_line(outcome.error()) + "\n";
  // Standard error that cannot be written (closed, a full disk) leaves nobody to tell: the exit
  // status still says the command failed.
  (void)std::fwrite(line.data(), 1, line.size(), stderr);
  (void)std::fflush(stderr);
  return torvane::commands::exit_code_of(outcome.error());
}
