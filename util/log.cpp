/*
 * Decides which log events reach stderr and writes them there. init_tracing parses the directives
 * in TORVANE_LOG into a LogConfig and publishes it through g_config; until then log_enabled
 * answers false. log_write does no filtering itself, so log_enabled has to be asked first. While
 * no directive mentions a span, the answer for a call site cannot change and is cached in the
 * site; otherwise it is worked out per event from t_spans, the calling thread's stack of open
 * spans.
 */
#include "util/log.h"

#include "util/check.h"
#include "util/line_index.h"
#include "util/panic.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace torvane {

namespace {

using detail::LogDirective;

// Filled in before it is published and read without a lock afterwards, so it must not change once
// installed. The order of the directives matters: of two equally specific ones, the later wins.
struct LogConfig {
  std::vector<LogDirective> directives;
  bool dynamic = false; // some directive selects on spans: decide per event
};

// Set once by init_tracing and never freed: events may be logged until the process ends.
std::atomic<const LogConfig *> g_config{nullptr};
std::once_flag g_init_once;
std::atomic<bool> g_subscriber_installed{false};

struct SpanEntry {
  std::string name;
  std::string fields;
};
// Outermost span first. Being per thread it needs no lock, but a span opened on one thread neither
// selects nor labels events logged on another.
thread_local std::vector<SpanEntry> t_spans;

// The repository root, from this file's own path (util/log.cpp below the root).
std::string_view source_root() {
  // If __FILE__ is "/src/util/log.cpp" the root is "/src/". It is empty when the path does not end
  // in the expected name or is already relative to the root, and callers then strip nothing. The
  // string is static because a view of it is returned.
  static const std::string root = [] {
    std::string_view self = __FILE__;
    constexpr std::string_view kSelf = "util/log.cpp";
    if (self.size() >= kSelf.size() && self.substr(self.size() - kSelf.size()) == kSelf)
      return std::string(self.substr(0, self.size() - kSelf.size()));
    return std::string();
  }();
  return root;
}

// Accepts a name in any letter case or a single digit, so "WARN" and "2" both give 2. On failure,
// which includes empty text, level is left untouched.
bool level_from_text(std::string_view text, int &level) {
  std::string lower;
  for (char c : text)
    lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  static constexpr std::string_view kNames[] = {"off", "error", "warn", "info", "debug", "trace"};
  for (int i = 0; i < 6; ++i) {
    if (lower == kNames[i]) {
      level = i;
      return true;
    }
  }
  if (lower.size() == 1 && lower[0] >= '0' && lower[0] <= '5') {
    level = lower[0] - '0';
    return true;
  }
  return false;
}

bool valid_target(std::string_view target) {
  return std::all_of(target.begin(), target.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ':' || c == '-' ||
           c == '.' || c == '/';
  });
}

constexpr const char *kBadLevel = "error parsing level filter: expected one of \"off\", \"error\", "
                                  "\"warn\", \"info\", \"debug\", \"trace\", or a number 0-5";

// Whether the open spans of this thread satisfy a directive's span selector.
bool spans_match(const LogDirective &d) {
  if (d.span.empty() && d.fields.empty()) return true;
  // One open span has to satisfy both the name and the fields; a name from one span and a field
  // from another do not add up to a match.
  for (const SpanEntry &s : t_spans) {
    if (!d.span.empty() && s.name != d.span) continue;
    if (!d.fields.empty()) {
      // Every "name=value" the directive asks for must appear among the span's fields.
      bool all = true;
      size_t start = 0;
      while (start <= d.fields.size()) {
        size_t end = d.fields.find(',', start);
        if (end == std::string::npos) end = d.fields.size();
        std::string_view want = std::string_view(d.fields).substr(start, end - start);
        if (!want.empty() && s.fields.find(want) == std::string::npos) all = false;
        start = end + 1;
      }
      if (!all) continue;
    }
    return true;
  }
  return false;
}

// The level the most specific applicable directive allows (0 when none applies).
int allowed_level(const LogConfig &config, std::string_view target, bool with_spans) {
  const LogDirective *best = nullptr;
  // Compared as a pair: a directive with a span selector beats any without one, then the longer
  // target wins. With "torvane=info,torvane::util=debug", an event from torvane::util::log matches
  // both, and length 13 beats 7, so debug applies.
  auto rank = [](const LogDirective &d) {
    return std::pair<int, size_t>(d.span.empty() && d.fields.empty() ? 0 : 1, d.target.size());
  };
  for (const LogDirective &d : config.directives) {
    if (!d.target.empty() && target.substr(0, d.target.size()) != d.target) continue;
    if (!with_spans && !(d.span.empty() && d.fields.empty())) continue;
    if (with_spans && !spans_match(d)) continue;
    // Using >= rather than > is what lets the later of two equal directives win.
    if (!best || rank(d) >= rank(*best)) best = &d;
  }
  return best ? best->level : 0;
}

// Works out the target on first use and keeps it for the life of the site. Threads may race here:
// each builds a string, one exchange succeeds, and the losers delete theirs and return the
// winner's, which the failed exchange has put in expected. The published string is never freed, so
// the returned reference stays valid.
const std::string &site_target(LogCallsite &site) {
  const std::string *t = site.target.load(std::memory_order_acquire);
  if (t) return *t;
  auto *made = new std::string(site.explicit_target ? std::string(site.explicit_target)
                                                    : log_target_for_file(site.file));
  const std::string *expected = nullptr;
  if (!site.target.compare_exchange_strong(expected, made, std::memory_order_acq_rel)) {
    delete made;
    return *expected;
  }
  return *made;
}

// A single write may take only part of the text, so the loop carries on from where it stopped; a
// call interrupted by a signal is retried.
void write_all_stderr(const std::string &text) {
  const char *data = text.data();
  size_t size = text.size();
  while (size > 0) {
    ssize_t n = ::write(STDERR_FILENO, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return; // a log line that cannot be written is dropped
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
}

std::string capture_backtrace() {
  void *frames[128];
  int n = ::backtrace(frames, 128);
  // backtrace_symbols returns one malloc block that holds the array and its strings, so a single
  // free releases everything. If it returns null, raw addresses are printed instead.
  std::unique_ptr<char *, decltype(&std::free)> symbols(::backtrace_symbols(frames, n), &std::free);
  std::string out;
  for (int i = 0; i < n; ++i) {
    std::string line = symbols ? symbols.get()[i] : fmt::format("{}", frames[i]);
    // "binary(mangled+0x1f) [0x...]": demangle the symbol between '(' and '+'.
    size_t open = line.find('(');
    size_t plus = line.find('+', open == std::string::npos ? 0 : open);
    // The last test skips frames with no symbol name, such as "app(+0x1f)". For
    // "app(_Z3foov+0x1f)" the 7 characters between the marks are replaced, giving
    // "app(foo()+0x1f)". Names that do not demangle, such as plain C functions, stay as they are.
    if (open != std::string::npos && plus != std::string::npos && plus > open + 1) {
      std::string mangled = line.substr(open + 1, plus - open - 1);
      int status = 0;
      std::unique_ptr<char, decltype(&std::free)> demangled(
          abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status), &std::free);
      if (status == 0 && demangled) line.replace(open + 1, plus - open - 1, demangled.get());
    }
    out += fmt::format("{:>4}: {}\n", i, line);
  }
  return out;
}

LogCallsite g_panic_site{__FILE__, "torvane::util::panic"};

void log_panic(const PanicInfo &info) {
  // Asked first so that no backtrace is captured for a message that would be dropped.
  if (!log_enabled(LogLevel::Error, g_panic_site)) return;
  std::string message = fmt::format("Thread panicked, shutting down: {}\nBacktrace:\n{}",
                                    info.describe(), capture_backtrace());
  // The backtrace ends in a newline and log_write adds its own, so one is removed to avoid a blank
  // line.
  if (!message.empty() && message.back() == '\n') message.pop_back();
  log_write(LogLevel::Error, g_panic_site, message);
}

void report_bad_directive(std::string_view piece, std::string_view reason) {
  // Goes straight to stderr because directives are parsed before any configuration is installed,
  // when log_enabled still refuses everything.
  write_all_stderr(fmt::format("ignoring `{}`: {}\n", piece, reason));
}

void install_subscriber(const LogConfig *config) {
  bool expected = false;
  if (!g_subscriber_installed.compare_exchange_strong(expected, true))
    TORVANE_FATAL("failed to set global default subscriber");
  // The release store pairs with the acquire load in log_enabled, so a thread that sees the
  // pointer also sees the complete directive list.
  g_config.store(config, std::memory_order_release);
  set_panic_logger(&log_panic);
}

} // namespace

namespace detail {
// Takes "level", "target", "target=level" or "target[span{fields}]=level", where the part after
// the bracket is optional. A directive without a level allows everything up to Trace. On failure
// reason is set and out may be partly filled, so the caller must discard it.
bool parse_log_directive(std::string_view text, LogDirective &out, std::string &reason) {
  out = LogDirective{};
  std::string_view target = text;
  std::string_view level_text;
  bool has_level = false;
  // Brackets are looked for before "=", because a field such as id=7 inside them contains an "="
  // that does not introduce the level.
  size_t bracket = text.find('[');
  if (bracket != std::string_view::npos) {
    size_t close = text.find(']', bracket);
    if (close == std::string_view::npos) {
      reason = "invalid filter directive: unclosed `[`";
      return false;
    }
    target = text.substr(0, bracket);
    std::string_view inside = text.substr(bracket + 1, close - bracket - 1);
    size_t brace = inside.find('{');
    if (brace != std::string_view::npos) {
      if (inside.back() != '}') {
        reason = "invalid filter directive: unclosed `{`";
        return false;
      }
      out.span = std::string(inside.substr(0, brace));
      // For "req{id=7}" the size is 9 and the brace is at 3, so the fields are the 4 characters
      // from position 4: "id=7".
      out.fields = std::string(inside.substr(brace + 1, inside.size() - brace - 2));
    } else {
      out.span = std::string(inside);
    }
    std::string_view rest = text.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != '=') {
        reason = "invalid filter directive";
        return false;
      }
      level_text = rest.substr(1);
      has_level = true;
    }
  } else if (size_t eq = text.find('='); eq != std::string_view::npos) {
    target = text.substr(0, eq);
    level_text = text.substr(eq + 1);
    has_level = true;
  } else {
    int level = 0;
    // A bare word is tried as a level first, so "info" sets the level for every target instead of
    // naming a target called info.
    if (level_from_text(text, level)) {
      out.level = level;
      return true;
    }
  }
  if (!valid_target(target) || !valid_target(out.span)) {
    reason = "invalid filter directive";
    return false;
  }
  out.target = std::string(target);
  if (!has_level) {
    out.level = static_cast<int>(LogLevel::Trace);
    return true;
  }
  if (!level_from_text(level_text, out.level)) {
    reason = kBadLevel;
    return false;
  }
  return true;
}
} // namespace detail

// Turns "util/log.cpp" into "torvane::util::log", the form that directive targets are matched
// against.
std::string log_target_for_file(std::string_view file) {
  std::string_view root = source_root();
  if (!root.empty() && file.substr(0, root.size()) == root) file.remove_prefix(root.size());
  size_t slash = file.rfind('/');
  size_t dot = file.rfind('.');
  // A dot counts as an extension only after the last slash, so one in a directory name or in "../"
  // does not cut the path short.
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash))
    file = file.substr(0, dot);
  std::string out = "torvane";
  size_t start = 0;
  while (start < file.size()) {
    size_t end = file.find('/', start);
    if (end == std::string_view::npos) end = file.size();
    const std::string_view part = file.substr(start, end - start);
    // A path the compile named relative to the build directory ("../util/log.cpp") names the
    // same source as the root-relative one.
    if (!part.empty() && part != "." && part != "..") {
      out += "::";
      out.append(part);
    }
    start = end + 1;
  }
  return out;
}

bool log_enabled(LogLevel level, LogCallsite &site) {
  const LogConfig *config = g_config.load(std::memory_order_acquire);
  // Returns before anything is cached, so an event logged before init_tracing does not fix its
  // site at "off".
  if (!config) return false;
  if (config->dynamic) {
    return static_cast<int>(level) <= allowed_level(*config, site_target(site), true);
  }
  uint32_t cached = site.cache.load(std::memory_order_relaxed);
  if (cached == 0) {
    int allowed = allowed_level(*config, site_target(site), false);
    // The 0x100 bit marks the entry as computed, which keeps an allowed level of 0 distinct from
    // an empty cache. An allowed level of 2 is stored as 0x102, and the mask below recovers the 2.
    // Threads that race here compute the same value, so relaxed order is enough.
    cached = 0x100u | static_cast<uint32_t>(allowed);
    site.cache.store(cached, std::memory_order_relaxed);
  }
  return static_cast<uint32_t>(level) <= (cached & 0xffu);
}

void log_write(LogLevel level, LogCallsite &, std::string_view message) {
  static constexpr const char *kColumns[] = {"", "ERROR", " WARN", " INFO", "DEBUG", "TRACE"};
  // Reused so that later lines on the thread can keep its capacity. The whole line is built here
  // and handed over in one piece, instead of being written to stderr part by part.
  thread_local std::string buffer;
  buffer.clear();
  buffer += kColumns[static_cast<int>(level)];
  buffer += ' ';
  // An event inside two spans reads "outer{id=7}:inner: message" after the level column.
  for (const SpanEntry &span : t_spans) {
    buffer += span.name;
    if (!span.fields.empty()) {
      buffer += '{';
      buffer += span.fields;
      buffer += '}';
    }
    buffer += ':';
  }
  if (!t_spans.empty()) buffer += ' ';
  buffer.append(message);
  buffer += '\n';
  write_all_stderr(buffer);
}

void init_tracing(bool verbose) {
  // Only the first completed call has an effect; later ones ignore their verbose argument.
  std::call_once(g_init_once, [verbose] {
    auto *config = new LogConfig();
    const char *raw = std::getenv("TORVANE_LOG");
    std::string_view text = raw ? std::string_view(raw) : std::string_view();
    // A value that is not UTF-8 counts as empty, like an absent one.
    if (!is_valid_utf8(text)) text = {};
    size_t start = 0;
    while (start <= text.size()) {
      size_t end = text.find(',', start);
      if (end == std::string_view::npos) end = text.size();
      std::string_view piece = text.substr(start, end - start);
      // Empty pieces, as from a trailing comma, are skipped silently; a malformed piece is
      // reported and the others still apply.
      if (!piece.empty()) {
        LogDirective d;
        std::string reason;
        if (detail::parse_log_directive(piece, d, reason)) {
          config->directives.push_back(std::move(d));
        } else {
          report_bad_directive(piece, reason);
        }
      }
      start = end + 1;
    }
    auto is_global = [](const LogDirective &d) {
      return d.target.empty() && d.span.empty() && d.fields.empty();
    };
    // Reached when the text is empty or every piece was rejected: errors are still logged.
    if (config->directives.empty()) {
      config->directives.push_back(LogDirective{"", "", "", static_cast<int>(LogLevel::Error)});
    }
    // Applies only when the variable is unset, giving Debug with verbose and Info without; a
    // variable set to an empty string stays at the Error level chosen above.
    if (raw == nullptr) {
      // The default level takes the place of the error-level fallback.
      std::erase_if(config->directives, is_global);
      config->directives.push_back(
          LogDirective{"", "", "", static_cast<int>(verbose ? LogLevel::Debug : LogLevel::Info)});
    }
    // One directive with a span or fields turns off caching for all call sites, since the answer
    // then depends on the spans open at each event.
    for (const LogDirective &d : config->directives) {
      if (!d.span.empty() || !d.fields.empty()) config->dynamic = true;
    }
    install_subscriber(config);
  });
}

LogSpan::LogSpan(std::string_view name, std::string fields) : active_(true) {
  t_spans.push_back(SpanEntry{std::string(name), std::move(fields)});
}

LogSpan::~LogSpan() {
  // Removes the thread's newest entry, not a particular one, so spans have to end on the thread
  // that opened them and in reverse order of opening.
  if (active_ && !t_spans.empty()) t_spans.pop_back();
}

} // namespace torvane
