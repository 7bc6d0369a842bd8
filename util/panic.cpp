#include "util/panic.h"

#include "util/check.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <thread>
#include <unistd.h>

namespace torvane {

std::atomic<bool> crash_flag{false};

namespace {

constexpr const char *kIssueUrl = "https://github.com/torvane/torvane/issues/new";

enum PanicState : int { NotRun = 0, Running = 1, Done = 2 };
std::atomic<int> panic_state{NotRun};
std::atomic<bool> exit_hook_installed{false};
std::atomic<PanicLogger> panic_logger{nullptr};

// Writes the whole buffer with write(2): usable from a signal handler, and one call per line
// keeps the two report lines from interleaving with other writers.
void write_all(int fd, const char *data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
}

bool stderr_is_colour_terminal() {
  if (!::isatty(STDERR_FILENO)) return false;
  if (const char *no_colour = std::getenv("NO_COLOR"); no_colour && *no_colour) return false;
  const char *term = std::getenv("TERM");
  return term && *term && std::strcmp(term, "dumb") != 0;
}

void write_report_line(bool colour, const char *text) {
  char line[512];
  int n =
      std::snprintf(line, sizeof line, "%s %s\n", colour ? "\x1b[35mPANIC\x1b[0m" : "PANIC", text);
  if (n > 0) write_all(STDERR_FILENO, line, std::min(static_cast<size_t>(n), sizeof line - 1));
}

[[noreturn]] void exit_after_panic() {
  // Another thread may hold a stream's lock for good (the language server's writer owns
  // standard output for its whole life): waiting for it would turn the crash into a hang. A
  // lock the crashing thread holds itself is taken again (stream locks are recursive).
  for (FILE *stream : {stdout, stderr}) {
    if (::ftrylockfile(stream) != 0) continue;
    std::fflush(stream);
    ::funlockfile(stream);
  }
  ::_exit(kPanicExitCode);
}

const char *signal_name(int sig) {
  switch (sig) {
  case SIGSEGV:
    return "SIGSEGV (segmentation fault)";
  case SIGBUS:
    return "SIGBUS (bus error)";
  case SIGFPE:
    return "SIGFPE (arithmetic exception)";
  case SIGILL:
    return "SIGILL (illegal instruction)";
  case SIGABRT:
    return "SIGABRT (aborted)";
  default:
    return "fatal signal";
  }
}

void on_fatal_signal(int sig) {
  PanicInfo info{"<signal>", 0, 0, std::string("received ") + signal_name(sig)};
  print_panic(info);
  ::_exit(kPanicExitCode);
}

void on_terminate() {
  std::string message = "terminate called";
  if (auto current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::exception &e) {
      message = fmt::format("terminate called after throwing an exception: {}", e.what());
    } catch (...) {
      message = "terminate called after throwing a non-standard exception";
    }
  }
  PanicInfo info{"<terminate>", 0, 0, std::move(message)};
  print_panic(info);
  exit_after_panic();
}

// A failed allocation ends the run where it happened, so the crash report shows the thread
// and the frames that asked for the memory; an exception would unwind them and surface on
// whichever thread waits for the worker.
void on_out_of_memory() {
  // A second failure while the report is written throws rather than coming back here.
  std::set_new_handler(nullptr);
  panic("memory allocation failed: out of memory");
}

} // namespace

std::string PanicInfo::describe() const {
  std::string out = fmt::format("panicked at {}:{}:{}", file, line, column);
  if (message) {
    out += ":\n";
    out += *message;
  }
  return out;
}

void set_panic_logger(PanicLogger logger) { panic_logger.store(logger); }

namespace {
// The signal stack of one thread. It is switched off before its memory is freed at thread
// exit: a signal arriving later must not run on freed memory (and a sanitizer runtime, which
// unmaps whatever signal stack a finishing thread still has, must not find ours).
struct AltStack {
  std::unique_ptr<char[]> block;
  ~AltStack() {
    if (!block) return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    ::sigaltstack(&off, nullptr);
  }
};
} // namespace

void enable_crash_stack_for_thread() {
  // A stack overflow raises SIGSEGV on the exhausted stack; the handler needs a stack of its
  // own to run. The block is owned by the thread for its lifetime. It is left unwritten: a
  // zeroed block put 64 KiB per thread into every run's resident memory, for a stack that
  // only a crash uses.
  static thread_local AltStack alt_stack;
  if (alt_stack.block) return;
  constexpr size_t kSize = 64 * 1024;
  alt_stack.block = std::make_unique_for_overwrite<char[]>(kSize);
  stack_t ss{};
  ss.ss_sp = alt_stack.block.get();
  ss.ss_size = kSize;
  ss.ss_flags = 0;
  ::sigaltstack(&ss, nullptr);
}

void exit_on_panic() {
  exit_hook_installed.store(true);
  enable_crash_stack_for_thread();
  struct sigaction action {};
  action.sa_handler = on_fatal_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_ONSTACK | SA_RESETHAND;
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) ::sigaction(sig, &action, nullptr);
  std::set_terminate(on_terminate);
  std::set_new_handler(on_out_of_memory);
}

void print_panic(const PanicInfo &info) {
  crash_flag.store(true, std::memory_order_relaxed);
  int expected = NotRun;
  if (!panic_state.compare_exchange_strong(expected, Running)) {
    while (panic_state.load() != Done) std::this_thread::yield();
    return;
  }
  if (PanicLogger logger = panic_logger.load()) logger(info);
  bool colour = stderr_is_colour_terminal();
  write_report_line(colour, "Sorry, Torvane crashed, this is always a bug in Torvane itself.");
  std::string where = std::string("Please report the bug at ") + kIssueUrl;
  write_report_line(colour, where.c_str());
  panic_state.store(Done);
}

void panic(std::string message, SourceLocation location) {
  PanicInfo info{location.file, location.line, location.column, std::move(message)};
  if (exit_hook_installed.load()) {
    print_panic(info);
    exit_after_panic();
  }
  // No crash hook: the plain report of a library or test process.
  std::string text = info.describe() + "\n";
  write_all(STDERR_FILENO, text.data(), text.size());
  std::abort();
}

void write_stderr_or_panic(std::string_view text, SourceLocation location) {
  if (std::fwrite(text.data(), 1, text.size(), stderr) != text.size() || std::fflush(stderr) != 0)
    panic(fmt::format("failed printing to {}: {}", "stderr", std::strerror(errno)), location);
}

namespace detail {
std::string check_message(std::string_view what, std::string detail) {
  if (detail.empty()) return std::string(what);
  return fmt::format("{}: {}", what, detail);
}
} // namespace detail

} // namespace torvane
