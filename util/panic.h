// The crash path. `panic()` reports a broken invariant through the process-wide crash hook.
// `exit_on_panic()`, called first thing by the program's entry, makes that hook print the
// crash report once (even when several threads fail together) and end the process with exit
// code 101; it also routes fatal signals and std::terminate through the same report, since
// in C++ those are how a broken invariant usually shows. Without it (library tests), a panic
// prints its location and message and aborts.

#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <version>
#if defined(__cpp_lib_source_location)
#include <source_location>
#endif
#include <string>
#include <string_view>

namespace torvane {

// The call site of a check. std::source_location is not available to clang 14 with
// libstdc++ 12, so clang builds it from the compiler builtins instead.
struct SourceLocation {
  const char *file = "";
  uint32_t line = 0;
  uint32_t column = 0;

#if defined(__cpp_lib_source_location)
  static constexpr SourceLocation
  current(std::source_location here = std::source_location::current()) {
    return SourceLocation{here.file_name(), here.line(), here.column()};
  }
#else
  static constexpr SourceLocation current(const char *file = __builtin_FILE(),
                                          uint32_t line = __builtin_LINE(),
                                          uint32_t column = __builtin_COLUMN()) {
    return SourceLocation{file, line, column};
  }
#endif
};

// Where and why the process crashed. `message` is absent when the failure carried no text
// (a fatal signal that has no better description gets one, so this is rare).
struct PanicInfo {
  std::string_view file;
  uint32_t line = 0;
  uint32_t column = 0;
  std::optional<std::string> message;

  // "panicked at FILE:LINE:COL" and, with a message, ":\nMESSAGE".
  std::string describe() const;
};

// Exit code of every crash.
inline constexpr int kPanicExitCode = 101;

// Set by `print_panic` before it prints anything, never cleared. Progress displays stop
// drawing once it is set, so the crash report is not overwritten.
extern std::atomic<bool> crash_flag;

// Installs the crash hook: print_panic, then exit with 101. Also installs handlers for
// SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT and a std::terminate handler.
void exit_on_panic();

// Prints the crash report, at most once per process. A second thread arriving while the
// first prints waits until it has finished and then returns without printing.
void print_panic(const PanicInfo &info);

// Reports a broken invariant through the installed crash hook. Never returns.
[[noreturn]] void panic(std::string message, SourceLocation location = SourceLocation::current());

// Writes `text` to standard error and flushes it. A program whose standard error cannot be
// written has nowhere left to report anything, so a failed write takes the crash path.
void write_stderr_or_panic(std::string_view text,
                           SourceLocation location = SourceLocation::current());

// Gives the calling thread a signal stack, so that a stack overflow on it still reaches the
// crash report. exit_on_panic does this for the main thread; pool workers call it on start.
void enable_crash_stack_for_thread();

// Called by print_panic before the two fixed lines when logging has been set up, so that
// the backtrace reaches the log. Installed by the logging set-up; null until then.
using PanicLogger = void (*)(const PanicInfo &info);
void set_panic_logger(PanicLogger logger);

} // namespace torvane
