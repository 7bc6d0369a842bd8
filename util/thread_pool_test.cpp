#include "util/thread_pool.h"

#include "util/lock.h"
#include "util/log.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <stdexcept>
#include <thread>

namespace torvane {
namespace {

TEST(ThreadCount, ParsesTheTextForm) {
  EXPECT_TRUE(ThreadCount::from_str("0")->is_automatic());
  EXPECT_EQ(ThreadCount::from_str("8")->fixed_count(), 8u);
  EXPECT_EQ(ThreadCount::from_str("+8")->fixed_count(), 8u);
  struct Case {
    const char *text;
    const char *reason;
  };
  for (const Case &c :
       {Case{"", "cannot parse integer from empty string"},
        Case{"-1", "invalid digit found in string"}, Case{"-0", "invalid digit found in string"},
        Case{"x", "invalid digit found in string"}, Case{"+", "invalid digit found in string"},
        Case{" 8", "invalid digit found in string"},
        Case{"18446744073709551616", "number too large to fit in target type"},
        Case{"100000", "100000 threads being more than the most allowed, 1024"}}) {
    auto parsed = ThreadCount::from_str(c.text);
    ASSERT_FALSE(parsed.ok()) << c.text;
    EXPECT_EQ(parsed.error().message(),
              std::string("Failed to parse thread count, expected number, failed due to ") +
                  c.reason)
        << c.text;
  }
  EXPECT_EQ(*parse_decimal_u64("18446744073709551615"), UINT64_MAX);
}

TEST(ThreadCount, AutomaticIsCappedAndNeverZero) {
  EXPECT_EQ(ThreadCount::automatic().resolve(128), 64u);
  EXPECT_EQ(ThreadCount::automatic().resolve(4), 4u);
  EXPECT_EQ(ThreadCount::automatic().resolve(0), 1u);
  EXPECT_EQ(ThreadCount::automatic().resolve(-1), 1u);
  EXPECT_EQ(ThreadCount::fixed(3).resolve(128), 3u);
  EXPECT_GE(ThreadCount::automatic().resolve(), 1u);
}

class StackSizeEnv : public testing::Test {
protected:
  void TearDown() override { ::unsetenv("TORVANE_STACK_SIZE"); }
};

TEST_F(StackSizeEnv, DefaultAndValidValues) {
  ::unsetenv("TORVANE_STACK_SIZE");
  EXPECT_EQ(ThreadPool::stack_size(), 10485760u);
  ::setenv("TORVANE_STACK_SIZE", "+4096", 1);
  EXPECT_EQ(ThreadPool::stack_size(), 4096u);
  ::setenv("TORVANE_STACK_SIZE", "16777216", 1);
  EXPECT_EQ(ThreadPool::stack_size(), 16777216u);
  ::setenv("TORVANE_STACK_SIZE", "\xff\xfe", 1);
  EXPECT_EQ(ThreadPool::stack_size(), 10485760u); // not UTF-8: the default
}

TEST_F(StackSizeEnv, InfoLineShowsTheNumberWithSeparators) {
  EXPECT_EXIT(
      {
        ::unsetenv("TORVANE_LOG");
        ::setenv("TORVANE_STACK_SIZE", "16777216", 1);
        init_tracing(false);
        std::exit(ThreadPool::stack_size() == 16777216u ? 0 : 1);
      },
      testing::ExitedWithCode(0),
      " INFO Using stack size of 16,777,216 bytes \\(due to `\\$TORVANE_STACK_SIZE`\\)\n");
}

TEST_F(StackSizeEnv, UnparsableValuesAreFatal) {
  for (const char *bad : {"abc", " 4096", "-1", ""}) {
    ::setenv("TORVANE_STACK_SIZE", bad, 1);
    EXPECT_DEATH(ThreadPool::stack_size(),
                 std::string("\\$TORVANE_STACK_SIZE must be a number, got ") + bad + "\n")
        << bad;
  }
}

TEST(ThreadPool, SpawnManyRunsOncePerWorkerOffTheCallingThread) {
  ThreadPool pool(ThreadCount::fixed(3));
  EXPECT_EQ(pool.num_threads(), 3u);
  std::atomic<int> started{0}, finished{0};
  Mutex<std::set<std::thread::id>> ids;
  pool.spawn_many([&] {
    ++started;
    // Every run waits for the others: all three run at the same time.
    while (started.load() < 3) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ids.lock()->insert(std::this_thread::get_id());
    ++finished;
  });
  EXPECT_EQ(finished.load(), 3);
  EXPECT_EQ(ids.get_mut().size(), 3u);
  EXPECT_EQ(ids.get_mut().count(std::this_thread::get_id()), 0u);
  // The pool is reusable.
  pool.spawn_many([&] { ++finished; });
  EXPECT_EQ(finished.load(), 6);
}

TEST(ThreadPool, DrainingDropsRunsNotStartedOnceOneHasReturned) {
  ThreadPool pool(ThreadCount::fixed(2));
  // One worker is held by another batch, so the draining batch's second run has no thread
  // to start on until the first has returned.
  std::atomic<bool> held{false}, release{false};
  std::thread holder([&] {
    pool.spawn_growing(1, [&](const PoolGrowth &) {
      held = true;
      while (!release.load()) std::this_thread::yield();
    });
  });
  while (!held.load()) std::this_thread::yield();
  std::atomic<int> runs{0}, items{0};
  std::atomic<int> next{0};
  pool.spawn_draining([&] {
    ++runs;
    for (int i = next++; i < 100; i = next++) ++items;
  });
  EXPECT_EQ(runs.load(), 1);
  EXPECT_EQ(items.load(), 100);
  release = true;
  holder.join();
  // The pool goes on as before: every run of a draining batch whose runs all start counts.
  std::atomic<int> started{0};
  pool.spawn_draining([&] {
    ++started;
    while (started.load() < 2) std::this_thread::yield();
  });
  EXPECT_EQ(started.load(), 2);
  int sequential_runs = 0;
  ThreadPool(std::nullopt).spawn_draining([&] { ++sequential_runs; });
  EXPECT_EQ(sequential_runs, 1);
}

TEST(ThreadPool, SequentialRunsOnceOnTheCaller) {
  ThreadPool pool(std::nullopt);
  EXPECT_TRUE(pool.is_sequential());
  EXPECT_EQ(pool.num_threads(), 1u);
  int runs = 0;
  std::thread::id where;
  pool.spawn_many([&] {
    ++runs;
    where = std::this_thread::get_id();
  });
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(where, std::this_thread::get_id());
}

TEST(ThreadPool, SingleWorkerIsNotTheCaller) {
  ThreadPool pool(ThreadCount::fixed(1));
  std::thread::id where;
  int runs = 0;
  pool.spawn_many([&] {
    ++runs;
    where = std::this_thread::get_id();
  });
  EXPECT_EQ(runs, 1);
  EXPECT_NE(where, std::this_thread::get_id());
}

TEST(ThreadPool, WorkersGetTheConfiguredStack) {
  ::setenv("TORVANE_STACK_SIZE", "33554432", 1);
  ThreadPool pool(ThreadCount::fixed(2));
  ::unsetenv("TORVANE_STACK_SIZE");
  std::atomic<size_t> smallest{SIZE_MAX};
  pool.spawn_many([&] {
    pthread_attr_t attr;
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
    size_t size = 0;
    pthread_attr_getstacksize(&attr, &size);
    pthread_attr_destroy(&attr);
    size_t seen = smallest.load();
    while (size < seen && !smallest.compare_exchange_weak(seen, size)) {
    }
  });
  // More than the default, so a reused stack of an earlier pool cannot pass by accident.
  EXPECT_GE(smallest.load(), 33554432u);
}

TEST(ThreadPool, FailureReachesTheCallerAfterAllRunsEnded) {
  ThreadPool pool(ThreadCount::fixed(4));
  std::atomic<int> finished{0};
  std::atomic<int> index{0};
  try {
    pool.spawn_many([&] {
      if (index++ == 0) throw std::runtime_error("task failed");
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      ++finished;
    });
    FAIL() << "the failure was swallowed";
  } catch (const std::runtime_error &e) {
    EXPECT_STREQ(e.what(), "task failed");
  }
  EXPECT_EQ(finished.load(), 3);
}

TEST(ThreadPool, WorkerMaySpawnOnItsOwnPool) {
  ThreadPool pool(ThreadCount::fixed(2));
  std::atomic<int> inner{0};
  std::atomic<int> outer_index{0};
  pool.spawn_many([&] {
    if (outer_index++ == 0) pool.spawn_many([&] { ++inner; });
  });
  EXPECT_EQ(inner.load(), 2);
}

// A per-thread cache standing in for the solver's: what each thread holds, and how much is held
// in all.
std::atomic<int> g_held{0};
thread_local bool t_holds = false;

void drop_held() {
  if (t_holds) --g_held;
  t_holds = false;
}

void hold() {
  drop_when_worker_idles(&drop_held);
  drop_when_worker_idles(&drop_held); // registering again adds nothing
  if (!t_holds) ++g_held;
  t_holds = true;
}

TEST(ThreadPool, WorkersDropWhatTheyHoldBeforeTheirBatchEnds) {
  ThreadPool pool(ThreadCount::fixed(3));
  std::atomic<int> started{0};
  pool.spawn_many([&] {
    hold();
    ++started;
    while (started.load() < 3) std::this_thread::yield();
  });
  EXPECT_EQ(g_held.load(), 0);

  // A worker helping its nested batch keeps what its own task holds until that task ends.
  std::atomic<int> outer_index{0};
  std::atomic<bool> kept_while_nested{false};
  pool.spawn_many([&] {
    if (outer_index++ != 0) return;
    hold();
    pool.spawn_many([&] { hold(); });
    kept_while_nested = t_holds;
  });
  EXPECT_TRUE(kept_while_nested.load());
  EXPECT_EQ(g_held.load(), 0);

  // The caller is not a worker: what it holds stays.
  hold();
  pool.spawn_many([] {});
  EXPECT_TRUE(t_holds);
  drop_held();
}

// The threads of this process now.
size_t thread_count() {
  size_t n = 0;
  for ([[maybe_unused]] const auto &entry :
       std::filesystem::directory_iterator("/proc/self/task")) {
    ++n;
  }
  return n;
}

TEST(ThreadPool, NarrowBatchesMakeOneThread) {
  // (Workers of earlier tests' pools may still be ending: they can only lower the count.)
  const size_t before = thread_count();
  ThreadPool pool(ThreadCount::fixed(16));
  std::set<std::thread::id> ids;
  for (int round = 0; round < 20; ++round) {
    int runs = 0;
    pool.spawn_growing(1, [&](const PoolGrowth &) {
      ++runs;
      ids.insert(std::this_thread::get_id());
    });
    ASSERT_EQ(runs, 1);
  }
  // Threads are made when a batch needs them: one thread served every batch.
  EXPECT_LE(thread_count(), before + 1);
  EXPECT_EQ(ids.size(), 1u);
  EXPECT_EQ(ids.count(std::this_thread::get_id()), 0u);
}

// Threads started ahead are made by the first of them, after the call has returned.
void wait_for_threads_ahead(size_t n) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (ThreadPool::threads_waiting_ahead() < n) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "threads started ahead never came";
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(ThreadPool::threads_waiting_ahead(), n);
}

TEST(ThreadPool, ThreadsStartedAheadBecomeTheNextPoolsWorkers) {
  ThreadPool::start_threads_ahead(ThreadCount::fixed(2));
  wait_for_threads_ahead(2);
  // Asking again for a pool of the same size makes none.
  ThreadPool::start_threads_ahead(ThreadCount::fixed(2));
  EXPECT_EQ(ThreadPool::threads_waiting_ahead(), 2u);
  // (Workers of earlier tests' pools may still be ending: they can only lower the count.)
  const size_t before = thread_count();
  ThreadPool pool(ThreadCount::fixed(3));
  std::atomic<int> started{0};
  Mutex<std::set<std::thread::id>> ids;
  pool.spawn_many([&] {
    ++started;
    while (started.load() < 3) std::this_thread::yield();
    ids.lock()->insert(std::this_thread::get_id());
  });
  EXPECT_EQ(ids.get_mut().size(), 3u);
  EXPECT_EQ(ids.get_mut().count(std::this_thread::get_id()), 0u);
  // Two of the three workers were the threads started ahead.
  EXPECT_EQ(ThreadPool::threads_waiting_ahead(), 0u);
  EXPECT_LE(thread_count(), before + 1);
}

TEST(ThreadPool, ThreadsStartedAheadServeOnlyAPoolOfTheirStack) {
  ::setenv("TORVANE_STACK_SIZE", "33554432", 1);
  ThreadPool::start_threads_ahead(ThreadCount::fixed(1));
  ::unsetenv("TORVANE_STACK_SIZE");
  wait_for_threads_ahead(1);
  {
    ThreadPool other(ThreadCount::fixed(1));
    int runs = 0;
    other.spawn_many([&] { ++runs; });
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(ThreadPool::threads_waiting_ahead(), 1u);
  }
  ::setenv("TORVANE_STACK_SIZE", "33554432", 1);
  ThreadPool pool(ThreadCount::fixed(1));
  ::unsetenv("TORVANE_STACK_SIZE");
  size_t size = 0;
  pool.spawn_many([&] {
    pthread_attr_t attr;
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
    pthread_attr_getstacksize(&attr, &size);
    pthread_attr_destroy(&attr);
  });
  EXPECT_GE(size, 33554432u);
  EXPECT_EQ(ThreadPool::threads_waiting_ahead(), 0u);
}

TEST(ThreadPool, GrowingBatchAddsRunsUpToTheWorkers) {
  struct Case {
    size_t first;
    size_t asked; // what the first run asks for
    int runs;
  };
  for (const Case &c :
       {Case{1, 2, 3}, Case{1, 10, 4}, Case{2, 0, 2}, Case{9, 0, 4}, Case{0, 1, 2}}) {
    ThreadPool pool(ThreadCount::fixed(4));
    std::atomic<int> runs{0};
    pool.spawn_growing(c.first, [&](const PoolGrowth &growth) {
      if (runs++ == 0) {
        growth.want(c.asked);
        // The asked-for runs start while this one still runs.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (runs.load() < c.runs && std::chrono::steady_clock::now() < limit) {
          std::this_thread::yield();
        }
      }
    });
    EXPECT_EQ(runs.load(), c.runs) << c.first << " then " << c.asked;
  }
}

TEST(ThreadPool, SequentialGrowingRunsOnceOnTheCaller) {
  ThreadPool pool(std::nullopt);
  int runs = 0;
  pool.spawn_growing(4, [&](const PoolGrowth &growth) {
    growth.want(8);
    ++runs;
    EXPECT_EQ(pool.num_threads(), 1u);
  });
  EXPECT_EQ(runs, 1);
}

// Lets a test see worker threads end: a worker that takes a hook runs it when its thread
// ends, and the hook waits there until the test releases the gate (or gives up).
class ExitGate {
public:
  // Called on a worker: hooks this thread (once).
  void take(const std::shared_ptr<ExitGate> &self);
  // How many hooked threads gave up waiting for the release.
  int timed_out() { return state_.lock()->timed_out; }
  // Releases every hook and waits until each hooked thread has run it.
  bool release_and_wait_all_ended(std::chrono::seconds limit) {
    auto state = state_.lock();
    state->released = true;
    cv_.notify_all();
    return cv_.wait_for(state, limit, [&] { return state->ended == state->hooked; });
  }

private:
  struct Hook {
    std::shared_ptr<ExitGate> gate;
    ~Hook() {
      if (gate) gate->on_thread_end();
    }
  };
  void on_thread_end() {
    auto state = state_.lock();
    if (!cv_.wait_for(state, std::chrono::seconds(10), [&] { return state->released; })) {
      ++state->timed_out;
    }
    ++state->ended;
    cv_.notify_all();
  }

  struct State {
    bool released = false;
    int hooked = 0;
    int ended = 0;
    int timed_out = 0;
  };
  Mutex<State> state_;
  Condvar cv_;
};

void ExitGate::take(const std::shared_ptr<ExitGate> &self) {
  // Destroyed when the thread ends.
  thread_local Hook hook;
  if (hook.gate) return; // this worker already ran a task of the batch
  hook.gate = self;
  ++state_.lock()->hooked;
}

TEST(ThreadPool, DroppingWhileIdleDoesNotWait) {
  // The workers' thread ends are held until after the drops, so a drop that waited for its
  // workers to end would return only once their hooks gave up waiting.
  auto gate = std::make_shared<ExitGate>();
  for (int round = 0; round < 20; ++round) {
    {
      ThreadPool pool(ThreadCount::fixed(4));
      pool.spawn_many([&] { gate->take(gate); });
    }
    ASSERT_EQ(gate->timed_out(), 0) << "dropping pool " << round << " waited for its workers";
  }
  // Nor do the idle workers of a dropped pool live on.
  EXPECT_TRUE(gate->release_and_wait_all_ended(std::chrono::seconds(30)))
      << "a worker of a dropped pool did not end";
  EXPECT_EQ(gate->timed_out(), 0);
}

} // namespace
} // namespace torvane
