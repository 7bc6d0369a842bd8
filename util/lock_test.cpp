#include "util/lock.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

namespace torvane {
namespace {

TEST(Mutex, GuardsAcrossThreads) {
  Mutex<int> counter(0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) ++*counter.lock();
    });
  }
  for (auto &t : threads) t.join();
  EXPECT_EQ(*counter.lock(), 40000);
}

TEST(Mutex, DebugRendering) {
  Mutex<int> m(5);
  EXPECT_EQ(fmt::format("{}", m), "Mutex(Mutex { data: 5, poisoned: false, .. })");
  EXPECT_EQ(
      fmt::format("{:#}", m),
      "Mutex(\n    Mutex {\n        data: 5,\n        poisoned: false,\n        ..\n    },\n)");
  {
    auto held = m.lock();
    // Rendering tries the lock and never blocks.
    EXPECT_EQ(fmt::format("{}", m), "Mutex(Mutex { data: <locked>, poisoned: false, .. })");
  }
  RwLock<int> rw(3);
  EXPECT_EQ(fmt::format("{}", rw), "RwLock(RwLock { data: 3, poisoned: false, .. })");
  auto w = rw.write();
  EXPECT_EQ(fmt::format("{}", rw), "RwLock(RwLock { data: <locked>, poisoned: false, .. })");
}

TEST(RwLock, ReadersShareWritersExclude) {
  RwLock<std::vector<int>> lock;
  lock.write()->push_back(1);
  auto r1 = lock.read();
  auto r2 = lock.read();
  EXPECT_EQ(r1->size(), 1u);
  EXPECT_EQ((*r2)[0], 1);
}

TEST(MutexDeathTest, FailureWhileHoldingPoisonsTheLock) {
  Mutex<int> m(1);
  try {
    auto g = m.lock();
    *g = 2;
    throw std::runtime_error("failed half way");
  } catch (const std::runtime_error &) {
  }
  EXPECT_TRUE(m.is_poisoned());
  EXPECT_EQ(fmt::format("{}", m), "Mutex(Mutex { data: 2, poisoned: true, .. })");
  EXPECT_DEATH(m.lock(), "called `Result::unwrap\\(\\)` on an `Err` value");
}

TEST(Mutex, AlreadyFailingThreadDoesNotPoison) {
  Mutex<int> m(1);
  struct LockInDestructor {
    Mutex<int> &m;
    ~LockInDestructor() { *m.lock() = 3; }
  };
  try {
    LockInDestructor d{m};
    throw std::runtime_error("unwinding");
  } catch (const std::runtime_error &) {
  }
  EXPECT_FALSE(m.is_poisoned());
  EXPECT_EQ(*m.lock(), 3);
}

} // namespace
} // namespace torvane
