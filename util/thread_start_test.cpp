/*
 * Runs a real thread through start_thread and checks what it saw from inside, then asks for a
 * stack size the attributes reject, which must come back as an error.
 */
#include "util/thread_start.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <climits>
#include <string>

namespace torvane {
namespace {

TEST(StartThread, RunsTheBodyWithTheStackAndNameAsked) {
  constexpr size_t kStack = size_t(8) << 20;
  size_t stack = 0;
  std::string name;
  Result<pthread_t> started = start_thread({.stack_size = kStack, .name = "tv-probe"}, [&] {
    pthread_attr_t attr;
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    // Linux thread names hold at most 15 characters plus the terminator, so 16 bytes are enough.
    char buffer[16] = {};
    pthread_getname_np(pthread_self(), buffer, sizeof buffer);
    name = buffer;
  });
  ASSERT_TRUE(started.ok()) << started.error().report();
  // The body writes `stack` and `name` without a lock; only after this join may they be read here.
  ASSERT_EQ(pthread_join(*started, nullptr), 0);
  EXPECT_GE(stack, kStack);
  EXPECT_EQ(name, "tv-probe");
}

TEST(StartThread, ARefusedStackIsAnErrorAndTheBodyNeverRuns) {
  std::atomic<bool> ran{false};
  // Below the system's minimum: the attributes refuse it before any thread exists.
  Result<pthread_t> started =
      start_thread({.stack_size = 1, .name = "tv-never"}, [&] { ran = true; });
  ASSERT_FALSE(started.ok());
  EXPECT_NE(started.error().message().find("stack of 1 bytes"), std::string::npos)
      << started.error().report();
  EXPECT_FALSE(ran.load());
}

} // namespace
} // namespace torvane
