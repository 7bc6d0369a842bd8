// Broken invariants. Every check ends in the crash path (util/panic.h): one crash report on
// standard error and exit code 101. TORVANE_CHECK is always on and guards anything that
// protects memory; TORVANE_DCHECK is compiled only into debug builds; TORVANE_UNREACHABLE
// follows an exhaustive switch. Each takes a message as fmt format string and arguments.

#pragma once

#include "util/panic.h"

#include <fmt/core.h>

#define TORVANE_CHECK(cond, ...)                                                                   \
  do {                                                                                             \
    if (!(cond)) [[unlikely]] {                                                                    \
      ::torvane::panic(::torvane::detail::check_message("assertion failed: " #cond,                \
                                                        ::fmt::format(__VA_ARGS__)),               \
                       ::torvane::SourceLocation::current());                                      \
    }                                                                                              \
  } while (false)

#ifdef NDEBUG
#define TORVANE_DCHECK(cond, ...)                                                                  \
  do {                                                                                             \
    if (false) {                                                                                   \
      (void)(cond);                                                                                \
    }                                                                                              \
  } while (false)
#else
#define TORVANE_DCHECK(cond, ...) TORVANE_CHECK(cond, __VA_ARGS__)
#endif

#define TORVANE_UNREACHABLE(...)                                                                   \
  ::torvane::panic(::torvane::detail::check_message("internal error: entered unreachable code",    \
                                                    ::fmt::format(__VA_ARGS__)),                   \
                   ::torvane::SourceLocation::current())

// A fatal error with a message of its own, for invariants that read better as a sentence.
#define TORVANE_FATAL(...)                                                                         \
  ::torvane::panic(::fmt::format(__VA_ARGS__), ::torvane::SourceLocation::current())

namespace torvane::detail {
std::string check_message(std::string_view what, std::string detail);
} // namespace torvane::detail
