#include "util/task_heap.h"

#include "util/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace torvane {
namespace {

// Drains a heap on the calling thread and returns the values in the order taken.
template <typename K> std::string drain(TaskHeap<K, std::string> &heap) {
  std::string order;
  EXPECT_FALSE(heap.work([&](K, std::string v) { order += v; }));
  return order;
}

TEST(TaskHeap, EmptyHeapReturnsAtOnce) {
  TaskHeap<int, int> heap;
  EXPECT_TRUE(heap.is_empty());
  EXPECT_FALSE(heap.work([](int, int) { FAIL(); }));
}

TEST(TaskHeap, GreatestKeyFirst) {
  TaskHeap<int, std::string> heap;
  heap.push(1, "1", false);
  heap.push(3, "3", false);
  heap.push(2, "2", true);
  EXPECT_EQ(drain(heap), "321");
}

TEST(TaskHeap, OrderAmongEqualKeys) {
  struct Case {
    std::vector<bool> newest_first; // for A, B, C in push order
    const char *want;
  };
  for (const Case &c : {Case{{true, true, true}, "CBA"}, Case{{false, false, false}, "ABC"},
                        Case{{false, true, true}, "CBA"}, Case{{true, false, false}, "ABC"}}) {
    TaskHeap<int, std::string> heap;
    heap.push(0, "A", c.newest_first[0]);
    heap.push(0, "B", c.newest_first[1]);
    heap.push(0, "C", c.newest_first[2]);
    EXPECT_EQ(drain(heap), c.want);
  }
}

TEST(TaskHeap, IdleWorkerWaitsForFollowUpWork) {
  TaskHeap<int, int> heap;
  heap.push(0, 1, false);
  ThreadPool pool(ThreadCount::fixed(2));
  std::atomic<int> ran{0};
  std::atomic<int> returned_false{0};
  pool.spawn_many([&] {
    bool cancelled = heap.work([&](int, int v) {
      // The first item runs long, then pushes a second one; the other worker must still be
      // there to take it, or at least must not have given up before the push.
      if (v == 1) {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        heap.push(0, 2, true);
      }
      ++ran;
    });
    if (!cancelled) ++returned_false;
  });
  EXPECT_EQ(ran.load(), 2);
  EXPECT_EQ(returned_false.load(), 2);
  EXPECT_TRUE(heap.is_empty());
}

// Waits (at most ten seconds) until `flag` is set; whether it was.
bool wait_for_flag(const std::atomic<bool> &flag) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!flag.load() && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
  return flag.load();
}

TEST(TaskHeap, GrowingBatchGetsAWorkerForWorkThatWaits) {
  // One worker to begin with. An item left waiting, queued before the batch (item 2) or pushed
  // by a running item (item 3), brings in another worker while the first is still busy.
  for (bool pushed_later : {false, true}) {
    TaskHeap<int, int> heap;
    heap.push(1, 1, false);
    if (!pushed_later) heap.push(0, 2, false);
    ThreadPool pool(ThreadCount::fixed(3));
    std::atomic<bool> other_ran{false};
    std::atomic<bool> first_saw_it{false};
    std::atomic<int> ran{0};
    pool.spawn_growing(1, [&](const PoolGrowth &growth) {
      EXPECT_FALSE(heap.work(
          [&](int, int v) {
            if (v == 1) {
              if (pushed_later) heap.push(0, 3, true);
              first_saw_it = wait_for_flag(other_ran);
            } else {
              other_ran = true;
            }
            ++ran;
          },
          &growth));
    });
    EXPECT_TRUE(first_saw_it.load()) << "pushed later: " << pushed_later;
    EXPECT_EQ(ran.load(), 2);
    EXPECT_TRUE(heap.is_empty());
  }
}

TEST(TaskHeap, GrowingBatchRunsEveryItemOnce) {
  TaskHeap<int, int> heap;
  for (int i = 0; i < 200; ++i) heap.push(i % 7, i, false);
  ThreadPool pool(ThreadCount::fixed(4));
  std::vector<std::atomic<int>> seen(400);
  pool.spawn_growing(1, [&](const PoolGrowth &growth) {
    heap.work(
        [&](int, int v) {
          ++seen[v];
          // Half the items push a follow-up.
          if (v < 200 && v % 2 == 0) heap.push(9, v + 200, true);
        },
        &growth);
  });
  for (int i = 0; i < 400; ++i) EXPECT_EQ(seen[i].load(), i < 200 || i % 2 == 0 ? 1 : 0) << i;
}

TEST(TaskHeap, CancellationStopsAfterTheCurrentItem) {
  TaskHeap<int, int> heap;
  for (int i = 0; i < 100; ++i) heap.push(0, i, false);
  ThreadPool pool(ThreadCount::fixed(3));
  CancellationHandle handle = heap.cancellation_handle();
  std::atomic<int> ran{0};
  std::atomic<int> finished_after_cancel{0};
  std::atomic<int> saw_true{0};
  pool.spawn_many([&] {
    bool cancelled = heap.work([&](int, int v) {
      ++ran;
      if (v == 0) {
        handle.cancel();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ++finished_after_cancel; // the running item finishes
        return;
      }
      // Item 0 is taken first; the others end only once it has cancelled.
      while (!handle.is_cancelled()) std::this_thread::yield();
    });
    if (cancelled) ++saw_true;
  });
  EXPECT_EQ(finished_after_cancel.load(), 1);
  EXPECT_LE(ran.load(), 3); // at most the items already running when the flag was set
  EXPECT_GE(saw_true.load(), 1);
  EXPECT_TRUE(heap.is_empty());

  // A fresh flag: the old handle no longer affects the heap.
  heap.reset_cancellation();
  heap.push(0, 1, false);
  int later = 0;
  EXPECT_FALSE(heap.work([&](int, int) { ++later; }));
  EXPECT_EQ(later, 1);
  EXPECT_TRUE(handle.is_cancelled());
}

// An item may stop short once it sees the flag, so a batch whose last item set (or saw) it
// reports the cancellation although no item was left to drop.
TEST(TaskHeap, CancelledDuringTheLastItemReadsAsCancelled) {
  TaskHeap<int, int> heap;
  heap.push(0, 1, false);
  CancellationHandle handle = heap.cancellation_handle();
  EXPECT_TRUE(heap.work([&](int, int) { handle.cancel(); }));
}

TEST(TaskHeap, EmptyWhileTheLastItemRuns) {
  TaskHeap<int, int> heap;
  heap.push(0, 0, false);
  bool empty_inside = false;
  EXPECT_FALSE(heap.work([&](int, int) { empty_inside = heap.is_empty(); }));
  EXPECT_TRUE(empty_inside);
}

TEST(TaskHeap, ManyWorkersManyItemsEachRunOnce) {
  TaskHeap<int, int> heap;
  constexpr int kItems = 20000;
  for (int i = 0; i < kItems; ++i) heap.push(i % 5, i, i % 2 == 0);
  std::vector<std::atomic<int>> seen(kItems);
  ThreadPool pool(ThreadCount::fixed(8));
  pool.spawn_many([&] { heap.work([&](int, int v) { ++seen[v]; }); });
  for (int i = 0; i < kItems; ++i) ASSERT_EQ(seen[i].load(), 1) << i;
}

TEST(TaskHeap, FailingItemLeavesTheOthersAbleToFinish) {
  TaskHeap<int, int> heap;
  for (int i = 0; i < 10; ++i) heap.push(0, i, false);
  ThreadPool pool(ThreadCount::fixed(2));
  std::atomic<int> ran{0};
  EXPECT_THROW(pool.spawn_many([&] {
    heap.work([&](int, int v) {
      if (v == 0) throw std::runtime_error("item failed");
      ++ran;
    });
  }),
               std::runtime_error);
  // The worker that did not fail drained the rest.
  EXPECT_EQ(ran.load(), 9);
}

} // namespace
} // namespace torvane
