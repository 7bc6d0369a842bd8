/*
 * Exercises the crash path by letting it end a child process and matching that child's exit code
 * and standard error. The hook is installed only inside those child statements, so the test
 * process itself stays without it, which the abort case relies on. PanicInfo::describe is checked
 * directly, with no crash.
 */
#include "util/check.h"
#include "util/panic.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>
#include <vector>

namespace torvane {
namespace {

// Used as a regular expression that may match anywhere in the output. The captured stream is no
// terminal, so PANIC appears without colour codes.
constexpr const char *kReport = "PANIC Sorry, Torvane crashed, this is always a bug in Torvane "
                                "itself.\nPANIC Please report the bug at ";

TEST(PanicDeathTest, CheckWithHookPrintsTheTwoLinesAndExits101) {
  EXPECT_EXIT(
      {
        exit_on_panic();
        int answer = 41;
        TORVANE_CHECK(answer == 42, "answer was {}", answer);
      },
      testing::ExitedWithCode(kPanicExitCode), kReport);
}

TEST(PanicDeathTest, SeveralThreadsCrashingPrintOneReport) {
  // Count the reports: a second "Sorry" line anywhere fails the regex.
  EXPECT_EXIT(
      {
        exit_on_panic();
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i) {
          // The first thread to claim the panic state prints. Later ones wait until it is done and
          // then exit too, so the code is 101 whichever thread ends the process.
          threads.emplace_back([] { TORVANE_FATAL("worker failed"); });
        }
        for (auto &t : threads) t.join();
      },
      testing::ExitedWithCode(kPanicExitCode),
      "^PANIC Sorry, Torvane crashed[^\n]*\nPANIC Please report[^\n]*\n$");
}

TEST(PanicDeathTest, FatalSignalAndTerminateGoThroughTheReport) {
  EXPECT_EXIT(
      {
        exit_on_panic();
        std::raise(SIGSEGV);
      },
      testing::ExitedWithCode(kPanicExitCode), kReport);
  // No exception is active here, so the terminate handler takes its plain message rather than
  // rethrowing one.
  EXPECT_EXIT(
      {
        exit_on_panic();
        std::terminate();
      },
      testing::ExitedWithCode(kPanicExitCode), kReport);
}

// A thread that holds standard output for good (as a language server's writer does) must not
// keep a crash from ending the process.
TEST(PanicDeathTest, ExitsWhileAnotherThreadHoldsStandardOutput) {
  EXPECT_EXIT(
      {
        exit_on_panic();
        std::atomic<bool> held{false};
        std::thread owner([&] {
          flockfile(stdout);
          // Set only once the lock is taken; otherwise the main thread could terminate while
          // standard output is still free, and the test would prove nothing.
          held = true;
          while (true) std::this_thread::sleep_for(std::chrono::seconds(1));
        });
        owner.detach();
        while (!held) std::this_thread::yield();
        std::terminate();
      },
      testing::ExitedWithCode(kPanicExitCode), kReport);
}

// Without the hook, panic() writes the location and message itself and aborts. The pattern leaves
// line and column open so that edits to this file do not break it.
TEST(PanicDeathTest, WithoutHookTheMessageIsPrintedAndTheProcessAborts) {
  EXPECT_DEATH(TORVANE_UNREACHABLE("kind {}", 7),
               "panicked at .*panic_test.cpp:[0-9]+:[0-9]+:\ninternal error: entered "
               "unreachable code: kind 7");
}

// Without a message the text ends at the column, with no trailing colon or line break.
TEST(PanicInfo, Describe) {
  PanicInfo with{"a.cpp", 3, 9, std::string("boom")};
  EXPECT_EQ(with.describe(), "panicked at a.cpp:3:9:\nboom");
  PanicInfo without{"a.cpp", 3, 9, std::nullopt};
  EXPECT_EQ(without.describe(), "panicked at a.cpp:3:9");
}

} // namespace
} // namespace torvane
