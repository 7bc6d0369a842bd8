// Leveled logging to standard error. Every subsystem emits events through the TORVANE_LOG_*
// macros; only the program's entry configures logging, once, with `init_tracing`. Before that
// (and in library tests) events go nowhere.
//
// Filtering: `TORVANE_LOG` holds comma-separated directives `target[span{field=value}]=level`
// (any part but the level may be left out; a lone target means `trace` for it). An event's
// target is the path of its source file below the repository root, with "::" between the
// parts and without the extension, under "torvane": an event in lib/state/state.cpp has the
// target torvane::lib::state::state, and `TORVANE_LOG=torvane::lib::state=debug` enables debug
// events of that folder. The most specific matching directive decides.
//
// Output: one line per event, "LEVEL spans: message", the level right-aligned in five
// columns; each line is written to standard error with one write.

#pragma once

#include <fmt/format.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace torvane {

enum class LogLevel : uint8_t { Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

// One log statement. Holds its target (computed from the file on first use) and a cache of
// the filter's answer.
struct LogCallsite {
  const char *file;
  const char *explicit_target = nullptr;
  // Filter generation (upper bits) and enabled level (low 8 bits) when last computed.
  std::atomic<uint32_t> cache{0};
  std::atomic<const std::string *> target{nullptr};
};

// Whether an event of `level` at `site` passes the installed filter (false before set-up).
bool log_enabled(LogLevel level, LogCallsite &site);
// Formats and writes one event. Call only after log_enabled said yes.
void log_write(LogLevel level, LogCallsite &site, std::string_view message);

// The target an event of `file` carries: torvane::dir::file.
std::string log_target_for_file(std::string_view file);

// Installs the logging configuration the first time it is called; later calls do nothing,
// whatever `verbose` says. Reads TORVANE_LOG: without it the level is info (debug when
// verbose); with it only what its directives enable (error when none is valid). Directives
// that do not parse are reported on stderr as "ignoring `{}`: {}" and skipped.
void init_tracing(bool verbose);

// A span: events emitted on this thread while it is open are prefixed with "name{fields}:".
// Spans nest; the outermost prints first. Directives may select on span names and fields.
class LogSpan {
public:
  explicit LogSpan(std::string_view name, std::string fields = {});
  ~LogSpan();
  LogSpan(const LogSpan &) = delete;
  LogSpan &operator=(const LogSpan &) = delete;

private:
  bool active_;
};

namespace detail {
// The parsed form of one directive, exposed for tests.
struct LogDirective {
  std::string target; // empty: every target
  std::string span;   // empty: any span
  std::string fields; // "a=1,b=2" as written inside braces; empty: none required
  int level = 0;      // 0 off, 1..5 error..trace
};
// Parses one directive; on failure returns false and sets `reason`.
bool parse_log_directive(std::string_view text, LogDirective &out, std::string &reason);
} // namespace detail

} // namespace torvane

#define TORVANE_LOG_AT(level, ...)                                                                 \
  do {                                                                                             \
    static ::torvane::LogCallsite torvane_log_site_{__FILE__};                                     \
    if (::torvane::log_enabled(level, torvane_log_site_)) [[unlikely]]                             \
      ::torvane::log_write(level, torvane_log_site_, ::fmt::format(__VA_ARGS__));                  \
  } while (false)

#define TORVANE_LOG_ERROR(...) TORVANE_LOG_AT(::torvane::LogLevel::Error, __VA_ARGS__)
#define TORVANE_LOG_WARN(...) TORVANE_LOG_AT(::torvane::LogLevel::Warn, __VA_ARGS__)
#define TORVANE_LOG_INFO(...) TORVANE_LOG_AT(::torvane::LogLevel::Info, __VA_ARGS__)
#define TORVANE_LOG_DEBUG(...) TORVANE_LOG_AT(::torvane::LogLevel::Debug, __VA_ARGS__)
#define TORVANE_LOG_TRACE(...) TORVANE_LOG_AT(::torvane::LogLevel::Trace, __VA_ARGS__)
