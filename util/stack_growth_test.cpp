#include "util/stack_growth.h"

#include "util/log.h"
#include "util/thread_pool.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

namespace torvane {
namespace {

// Each level keeps a few KiB of its own on the stack, so a long descent crosses several
// segments; the sum checks that every level's frame survived the crossings.
size_t descend(size_t depth) {
  volatile char frame[4096];
  std::memset(const_cast<char *>(frame), static_cast<int>(depth & 0x7f), sizeof frame);
  size_t below = 0;
  if (depth > 0) maybe_grow_stack([&] { below = descend(depth - 1); });
  return below + static_cast<size_t>(frame[depth % sizeof frame]);
}

size_t expected_sum(size_t depth) {
  size_t sum = 0;
  for (size_t d = 0; d <= depth; ++d) sum += d & 0x7f;
  return sum;
}

size_t fail_at_bottom(size_t depth) {
  volatile char frame[4096];
  frame[depth % sizeof frame] = 1;
  if (depth == 0) throw std::runtime_error("bottom");
  maybe_grow_stack([&] { fail_at_bottom(depth - 1); });
  return static_cast<size_t>(frame[depth % sizeof frame]);
}

// About 40 MiB of frames: several segments of a worker-sized stack.
constexpr size_t kDepth = 10000;

TEST(StackGrowth, DeepDescentsCrossSegmentsAgainAndAgain) {
  // The second and third descents run on segments kept from the first.
  for (int round = 0; round < 3; ++round) EXPECT_EQ(descend(kDepth), expected_sum(kDepth));
}

TEST(StackGrowth, AFailureAtTheBottomReachesTheTop) {
  EXPECT_THROW(fail_at_bottom(kDepth), std::runtime_error);
  // The segments it used are whole again.
  EXPECT_EQ(descend(kDepth), expected_sum(kDepth));
}

TEST(StackGrowth, ThreadsDescendAtOnce) {
  std::vector<std::thread> threads;
  std::vector<size_t> sums(4);
  for (size_t i = 0; i < sums.size(); ++i)
    threads.emplace_back([&sums, i] { sums[i] = descend(kDepth / 2 + i); });
  for (std::thread &t : threads) t.join();
  for (size_t i = 0; i < sums.size(); ++i) EXPECT_EQ(sums[i], expected_sum(kDepth / 2 + i));
}

// The stack-size line is written when a pool is built; the segments of a deep descent, mapped
// over and over in a run, take the same size without repeating it.
TEST(StackGrowth, SegmentsDoNotRepeatTheStackSizeLine) {
  EXPECT_EXIT(
      {
        ::unsetenv("TORVANE_LOG");
        ::setenv("TORVANE_STACK_SIZE", "4194304", 1);
        init_tracing(false);
        ThreadPool pool(ThreadCount::fixed(1));
        bool ok = true;
        pool.spawn_many([&] {
          for (int round = 0; round < 2; ++round)
            ok = ok && descend(kDepth) == expected_sum(kDepth);
        });
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0),
      "^ INFO Using stack size of 4,194,304 bytes \\(due to `\\$TORVANE_STACK_SIZE`\\)\n$");
}

} // namespace
} // namespace torvane
