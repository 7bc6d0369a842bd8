/*
 * Exercises the lock wrappers with real threads, real exceptions and real clock time. The
 * poisoning tests compare the exception count at lock time with the count at release, and one
 * probe checks that count against the standard library's own. The Condvar tests pair a waiting
 * guard with a Notifier thread, whose destructor joins, so the mutex and condition variable have
 * to be declared before it.
 */
#include "util/lock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace torvane {
namespace {

TEST(Mutex, GuardsAcrossThreads) {
  Mutex<int> counter(0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      // The temporary guard lives until the end of the full expression, so the read, the increment
      // and the store all happen under the lock; 4 threads times 10000 gives exactly 40000.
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
  // The write guard is a temporary that dies with this statement; kept in a variable, it would
  // block the reads below.
  lock.write()->push_back(1);
  auto r1 = lock.read();
  auto r2 = lock.read();
  EXPECT_EQ(r1->size(), 1u);
  EXPECT_EQ((*r2)[0], 1);
}

TEST(MutexDeathTest, FailureWhileHoldingPoisonsTheLock) {
  Mutex<int> m(1);
  try {
    // The guard belongs inside the try block so that unwinding destroys it: it recorded 0 uncaught
    // exceptions when it locked and sees 1 on release, which sets the poison flag.
    auto g = m.lock();
    *g = 2;
    throw std::runtime_error("failed half way");
  } catch (const std::runtime_error &) {
  }
  EXPECT_TRUE(m.is_poisoned());
  // Rendering reports the flag instead of failing on it, and shows the half-finished value 2.
  EXPECT_EQ(fmt::format("{}", m), "Mutex(Mutex { data: 2, poisoned: true, .. })");
  EXPECT_DEATH(m.lock(), "called `Result::unwrap\\(\\)` on an `Err` value");
}

TEST(Mutex, AlreadyFailingThreadDoesNotPoison) {
  Mutex<int> m(1);
  struct LockInDestructor {
    Mutex<int> &m;
    // The lock is taken and released while one exception is already in flight, so the tracker
    // compares 1 with 1 and leaves the flag alone.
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

// The count the poisoning reads is the runtime's own, at every depth of unwinding and on a
// thread whose first look is made while it unwinds.
TEST(Mutex, UncaughtCountMatchesTheRuntimes) {
  // Each destructor runs during unwinding and throws again one level deeper, catching that
  // exception before it returns. Depth 2 records a count of 1, depth 1 records 2 and depth 0
  // records 3; the last entry, 0, is read after the outer catch.
  struct Probe {
    int depth;
    std::vector<std::pair<int, int>> &seen;
    ~Probe() {
      seen.emplace_back(detail::uncaught_exceptions(), std::uncaught_exceptions());
      if (depth == 0) return;
      try {
        Probe inner{depth - 1, seen};
        throw std::runtime_error("nested");
      } catch (const std::runtime_error &) {
      }
    }
  };
  auto run = [] {
    std::vector<std::pair<int, int>> seen;
    try {
      Probe p{2, seen};
      throw std::runtime_error("outer");
    } catch (const std::runtime_error &) {
    }
    seen.emplace_back(detail::uncaught_exceptions(), std::uncaught_exceptions());
    return seen;
  };
  for (const auto &seen : {run(), [&] {
                             std::vector<std::pair<int, int>> out;
                             // A fresh thread starts with no cached exception record, so its first
                             // lookup happens inside the outermost Probe destructor.
                             std::thread t([&] { out = run(); });
                             t.join();
                             return out;
                           }()}) {
    const std::vector<std::pair<int, int>> expected = {{1, 1}, {2, 2}, {3, 3}, {0, 0}};
    EXPECT_EQ(seen, expected);
  }
}

// A value another thread sets under the lock after a short pause, then notifies.
struct Notifier {
  Mutex<int> &value;
  Condvar &cv;
  std::thread thread;
  Notifier(Mutex<int> &v, Condvar &c) : value(v), cv(c) {
    // Started in the body, after both references are bound, because the thread uses them through
    // this.
    thread = std::thread([this] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      *value.lock() = 1;
      cv.notify_all();
    });
  }
  ~Notifier() { thread.join(); }
};

TEST(Condvar, WaitUntilSeesAValueSetByAnotherThread) {
  Mutex<int> value(0);
  Condvar cv;
  Notifier notifier(value, cv);
  // Declared after the notifier, so the guard is destroyed first and the lock is free by the time
  // the notifier joins its thread.
  auto guard = value.lock();
  // The condition is checked before the first wait, so a value set before this thread got the lock
  // is not missed.
  cv.wait_until(guard, [&] { return *guard == 1; });
  EXPECT_EQ(*guard, 1);
}

TEST(Condvar, TimedWaitEndsWhenTheConditionHolds) {
  using std::chrono::milliseconds;
  struct Case {
    const char *what;
    milliseconds timeout;
  };
  const std::vector<Case> cases = {
      {"a minute", milliseconds(60000)},
      // The longest timeout there is must not overflow the clock's deadline.
      {"no limit", milliseconds::max()},
  };
  for (const Case &c : cases) {
    Mutex<int> value(0);
    Condvar cv;
    Notifier notifier(value, cv);
    auto guard = value.lock();
    EXPECT_TRUE(cv.wait_for(guard, c.timeout, [&] { return *guard == 1; })) << c.what;
    EXPECT_EQ(*guard, 1) << c.what;
  }
}

TEST(Condvar, TimedWaitGivesUpWhenNobodyNotifies) {
  using std::chrono::milliseconds;
  struct Case {
    const char *what;
    milliseconds timeout;
  };
  // Zero and negative timeouts give a deadline of now, so the wait returns false after one check
  // of the condition.
  const std::vector<Case> cases = {
      {"a short wait", milliseconds(30)},
      {"no time", milliseconds(0)},
      {"a negative time", milliseconds(-5)},
  };
  for (const Case &c : cases) {
    Mutex<int> value(0);
    Condvar cv;
    auto guard = value.lock();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(cv.wait_for(guard, c.timeout, [&] { return *guard == 1; })) << c.what;
    // It waited the whole time (a spurious wake does not end the wait early).
    EXPECT_GE(std::chrono::steady_clock::now() - start, c.timeout) << c.what;
    // The guard holds the lock again.
    *guard = 2;
    guard.unlock();
    // The optional guard is a temporary and lets go at the end of the statement; otherwise
    // relock() would wait on this same thread.
    EXPECT_TRUE(value.try_lock().has_value()) << c.what;
    guard.relock();
  }
}

TEST(Condvar, TimedWaitWithAConditionAlreadyTrueDoesNotWait) {
  Mutex<int> value(1);
  Condvar cv;
  auto guard = value.lock();
  // The condition comes before the clock, so even a zero timeout returns true.
  EXPECT_TRUE(cv.wait_for(guard, std::chrono::milliseconds(0), [&] { return *guard == 1; }));
}

TEST(Condvar, PlainTimedWaits) {
  Mutex<int> value(0);
  Condvar cv;
  auto guard = value.lock();
  // Nobody notifies: both run out.
  EXPECT_FALSE(cv.wait_for(guard, std::chrono::milliseconds(10)));
  EXPECT_FALSE(
      cv.wait_deadline(guard, std::chrono::steady_clock::now() - std::chrono::milliseconds(1)));
  // A notification ends the wait before the time runs out (a spurious wake may end it too,
  // so the loop waits for the value).
  Notifier notifier(value, cv);
  while (*guard != 1) cv.wait_for(guard, std::chrono::seconds(60));
  // Seeing 1 means the other thread has already released the lock, so joining it while this guard
  // is still held does not hang.
  EXPECT_EQ(*guard, 1);
}
} // namespace
} // namespace torvane
