/*
 * Checks logging from the outside: target names, directive parsing and the text that reaches
 * standard error. Cases that call init_tracing do so inside the statement of EXPECT_EXIT, which
 * gtest runs in a child process whose standard error is matched against a pattern. The parent must
 * not call init_tracing itself: a forked child would inherit that set-up, and its own call would
 * then do nothing. Where a pattern is anchored with ^ and $, a surplus line fails the case just as
 * a missing one does.
 */
#include "util/log.h"

#include "util/check.h"
#include "util/panic.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace torvane {
namespace {

TEST(LogTarget, FromTheSourcePath) {
  // The directives further down select on this target, so they depend on the name derived here
  // from the path the build passes to the compiler.
  EXPECT_EQ(log_target_for_file(__FILE__), "torvane::util::log_test");
  EXPECT_EQ(log_target_for_file("lib/state/state.cpp"), "torvane::lib::state::state");
  // The `..` and `.` parts vanish, so a build run from a folder beside the sources gives the same
  // target.
  EXPECT_EQ(log_target_for_file("../lib/state/./state.cpp"), "torvane::lib::state::state");
}

TEST(LogDirective, Parses) {
  detail::LogDirective d;
  std::string reason;
  ASSERT_TRUE(detail::parse_log_directive("warn", d, reason));
  EXPECT_EQ(d.target, "");
  EXPECT_EQ(d.level, 2);
  ASSERT_TRUE(detail::parse_log_directive("torvane::util=DEBUG", d, reason));
  EXPECT_EQ(d.target, "torvane::util");
  EXPECT_EQ(d.level, 4);
  ASSERT_TRUE(detail::parse_log_directive("torvane::lib", d, reason));
  EXPECT_EQ(d.level, 5);
  // The first `=` sits inside the braces and belongs to the field; only the one after the closing
  // bracket introduces the level, here off, stored as 0.
  ASSERT_TRUE(detail::parse_log_directive("torvane[check{path=a.py}]=off", d, reason));
  EXPECT_EQ(d.target, "torvane");
  EXPECT_EQ(d.span, "check");
  EXPECT_EQ(d.fields, "path=a.py");
  EXPECT_EQ(d.level, 0);
  EXPECT_FALSE(detail::parse_log_directive("torvane=loud", d, reason));
  EXPECT_NE(reason.find("error parsing level filter"), std::string::npos);
  EXPECT_FALSE(detail::parse_log_directive("bad target=info", d, reason));
  EXPECT_FALSE(detail::parse_log_directive("x[span=info", d, reason));
}

// Each case runs in a child process: logging is set up once per process.
void emit_all_levels() {
  TORVANE_LOG_ERROR("e");
  TORVANE_LOG_WARN("w");
  TORVANE_LOG_INFO("i");
  TORVANE_LOG_DEBUG("d");
  TORVANE_LOG_TRACE("t");
}

// Null removes the variable, so a value inherited from the surrounding shell cannot change the
// result; an empty string leaves it present, which selects different levels. The final exit is
// needed because EXPECT_EXIT expects its statement to end the process.
void run_logging(const char *env, bool verbose) {
  if (env) {
    ::setenv("TORVANE_LOG", env, 1);
  } else {
    ::unsetenv("TORVANE_LOG");
  }
  init_tracing(verbose);
  emit_all_levels();
  std::exit(0);
}

TEST(LoggingDeathTest, DefaultLevels) {
  EXPECT_EXIT(run_logging(nullptr, false), testing::ExitedWithCode(0),
              "^ERROR e\n WARN w\n INFO i\n$");
  EXPECT_EXIT(run_logging(nullptr, true), testing::ExitedWithCode(0),
              "^ERROR e\n WARN w\n INFO i\nDEBUG d\n$");
}

TEST(LoggingDeathTest, EnvironmentDecides) {
  // Present but empty: errors only, verbose or not.
  EXPECT_EXIT(run_logging("", false), testing::ExitedWithCode(0), "^ERROR e\n$");
  EXPECT_EXIT(run_logging("", true), testing::ExitedWithCode(0), "^ERROR e\n$");
  // Info stays off although verbose is true: the flag counts only while the variable is unset.
  EXPECT_EXIT(run_logging("warn", true), testing::ExitedWithCode(0), "^ERROR e\n WARN w\n$");
  EXPECT_EXIT(run_logging("trace", false), testing::ExitedWithCode(0),
              "^ERROR e\n WARN w\n INFO i\nDEBUG d\nTRACE t\n$");
  // The more specific target wins over the general level.
  EXPECT_EXIT(run_logging("error,torvane::util::log_test=debug", false), testing::ExitedWithCode(0),
              "^ERROR e\n WARN w\n INFO i\nDEBUG d\n$");
  // No event here carries the target torvane::other, so its trace level has no effect and info
  // decides.
  EXPECT_EXIT(run_logging("info,torvane::other=trace", false), testing::ExitedWithCode(0),
              "^ERROR e\n WARN w\n INFO i\n$");
}

TEST(LoggingDeathTest, BadDirectiveIsReportedAndSkipped) {
  EXPECT_EXIT(run_logging("warn,torvane=loud", false), testing::ExitedWithCode(0),
              "^ignoring `torvane=loud`: error parsing level filter[^\n]*\nERROR e\n WARN w\n$");
}

TEST(LoggingDeathTest, SecondInitChangesNothing) {
  EXPECT_EXIT(
      {
        ::unsetenv("TORVANE_LOG");
        init_tracing(false);
        init_tracing(true);
        TORVANE_LOG_DEBUG("hidden");
        TORVANE_LOG_INFO("shown");
        std::exit(0);
      },
      testing::ExitedWithCode(0), "^ INFO shown\n$");
}

TEST(LoggingDeathTest, SpansPrefixTheLine) {
  // The message's own newline is written as it is, without a second prefix, and a span without
  // fields prints no braces. The braces are escaped because a bare one starts a repeat count in
  // the pattern.
  EXPECT_EXIT(
      {
        ::unsetenv("TORVANE_LOG");
        init_tracing(false);
        LogSpan outer("check", "path=a.py");
        LogSpan inner("solve");
        TORVANE_LOG_WARN("two\nlines");
        std::exit(0);
      },
      testing::ExitedWithCode(0), "^ WARN check\\{path=a.py\\}:solve: two\nlines\n$");
  // The `[solve]` directive names no target and matches only while that span is open, where it
  // overrides the general info level.
  EXPECT_EXIT(
      {
        ::setenv("TORVANE_LOG", "info,[solve]=off", 1);
        init_tracing(false);
        TORVANE_LOG_INFO("outside");
        {
          LogSpan inner("solve");
          TORVANE_LOG_INFO("inside");
        }
        std::exit(0);
      },
      testing::ExitedWithCode(0), "^ INFO outside\n$");
}

// The pattern ends inside the first PANIC line, so it checks the order, error event before crash
// notice, and leaves the rest of the notice open.
TEST(LoggingDeathTest, CrashAfterSetUpLogsTheBacktraceFirst) {
  EXPECT_EXIT(
      {
        ::unsetenv("TORVANE_LOG");
        exit_on_panic();
        init_tracing(false);
        TORVANE_FATAL("boom");
      },
      testing::ExitedWithCode(kPanicExitCode),
      "^ERROR Thread panicked, shutting down: panicked at [^\n]*log_test.cpp:[0-9]+:[0-9]+:\n"
      "boom\nBacktrace:\n(.*\n)+PANIC Sorry, Torvane crashed");
}

TEST(LoggingDeathTest, CrashBeforeSetUpPrintsOnlyTheTwoLines) {
  // Without init_tracing the error event goes nowhere, which leaves just the crash notice.
  EXPECT_EXIT(
      {
        exit_on_panic();
        TORVANE_FATAL("boom");
      },
      testing::ExitedWithCode(kPanicExitCode), "^PANIC Sorry[^\n]*\nPANIC Please report[^\n]*\n$");
}

} // namespace
} // namespace torvane
