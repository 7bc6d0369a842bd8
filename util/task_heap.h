// The shared queue that pool workers drain. Producers `push` items with a key; every worker of
// a batch runs `work`, which takes the item with the greatest key (then the greatest insertion
// order), runs a function on it without the lock, and goes on until the heap is empty and no
// other worker is still busy: a busy worker may push follow-up items, so an idle one waits
// instead of leaving early. A shared cancellation flag stops every worker after its current
// item and drops what is left.
//
// Typical batch:  heap.push(...);  pool.spawn_many([&] { heap.work(run_one); });
// or, starting workers only as items wait with no idle worker to take them:
//   pool.spawn_growing(n, [&](const PoolGrowth &growth) { heap.work(run_one, &growth); });

#pragma once

#include "util/lock.h"
#include "util/thread_pool.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace torvane {

namespace detail {
// The growing batch whose heap this thread works on, so that items it pushes can ask for
// workers too.
struct HeapGrowth {
  const void *heap = nullptr;
  const PoolGrowth *growth = nullptr;
};
inline thread_local HeapGrowth t_heap_growth;
} // namespace detail

// Shares a heap's cancellation flag. Cancelling takes no lock and wakes nobody: workers see
// the flag before their next item.
class CancellationHandle {
public:
  explicit CancellationHandle(std::shared_ptr<std::atomic<bool>> flag) : flag_(std::move(flag)) {}
  void cancel() const { flag_->store(true); }
  bool is_cancelled() const { return flag_->load(); }
  // For loops that poll the flag often: valid while this handle lives.
  const std::atomic<bool> *flag() const { return flag_.get(); }

private:
  std::shared_ptr<std::atomic<bool>> flag_;
};

template <typename K, typename V> class TaskHeap {
public:
  struct Item {
    K key;
    int64_t order;
    V value;
  };

  TaskHeap() : cancelled_(std::make_shared<std::atomic<bool>>(false)) {}

  // Queues one item. Among equal keys, newest-first items come before oldest-first ones, the
  // latest first; oldest-first items come in push order.
  void push(K key, V value, bool newest_first) {
    auto inner = inner_.lock();
    int64_t n = inner->pushed++;
    inner->heap.push_back(Item{std::move(key), newest_first ? n : -n, std::move(value)});
    std::push_heap(inner->heap.begin(), inner->heap.end(), less_);
    if (inner->waiting > 0) {
      cv_.notify_one();
      return;
    }
    const detail::HeapGrowth &growing = detail::t_heap_growth;
    if (growing.heap != this) return;
    const size_t waiting_items = inner->heap.size();
    inner.unlock();
    growing.growth->want(waiting_items);
  }

  // The worker loop: calls f(key, value) for items until none is left and no worker is busy.
  // Returns true when it stopped because of cancellation, false when the work ran out. With
  // `growth`, items left waiting while no worker is idle ask the batch for more workers.
  template <typename F> bool work(F &&f, const PoolGrowth *growth = nullptr) {
    struct Scope {
      detail::HeapGrowth outer;
      ~Scope() { detail::t_heap_growth = outer; }
    } scope{std::exchange(detail::t_heap_growth,
                          growth ? detail::HeapGrowth{this, growth} : detail::HeapGrowth{})};
    auto inner = inner_.lock();
    for (;;) {
      // Take an item, or leave when the work has run out.
      while (inner->heap.empty()) {
        if (inner->running == 0) {
          if (inner->waiting > 0) cv_.notify_all();
          return false;
        }
        ++inner->waiting;
        cv_.wait(inner);
        --inner->waiting;
      }
      bool cancelled;
      {
        std::pop_heap(inner->heap.begin(), inner->heap.end(), less_);
        Item item = std::move(inner->heap.back());
        inner->heap.pop_back();
        ++inner->running;
        // NOTE: reset_cancellation is an owner's step between batches, never during one.
        const std::atomic<bool> *flag = cancelled_.get();
        const size_t left = inner->waiting == 0 ? inner->heap.size() : 0;
        inner.unlock();
        if (growth != nullptr && left > 0) growth->want(left);

        cancelled = flag->load();
        if (!cancelled) {
          try {
            f(std::move(item.key), std::move(item.value));
          } catch (...) {
            // Keep the counts right for the other workers, then let the failure travel on.
            inner.relock();
            if (--inner->running == 0 && inner->heap.empty() && inner->waiting > 0)
              cv_.notify_all();
            inner.unlock();
            throw;
          }
          // An item may stop short when it sees the flag (a module's solve does): a batch whose
          // last item was cancelled must not read as finished.
          cancelled = flag->load();
        }
      } // the item is released before the lock is taken again

      inner.relock();
      --inner->running;
      if (cancelled) {
        std::vector<Item> rest = std::move(inner->heap);
        inner->heap.clear();
        if (inner->running == 0 && inner->waiting > 0) cv_.notify_all();
        inner.unlock(); // the dropped items are released outside the lock
        return true;
      }
    }
  }

  // True when no item is queued (items being run do not count).
  bool is_empty() const { return const_cast<TaskHeap *>(this)->inner_.lock()->heap.empty(); }

  CancellationHandle cancellation_handle() const { return CancellationHandle(cancelled_); }

  // A fresh, unset flag; handles made before no longer affect this heap.
  void reset_cancellation() { cancelled_ = std::make_shared<std::atomic<bool>>(false); }

private:
  struct Inner {
    std::vector<Item> heap;
    int64_t pushed = 0;
    size_t running = 0;
    size_t waiting = 0;
  };
  struct Less {
    bool operator()(const Item &a, const Item &b) const {
      if (a.key < b.key) return true;
      if (b.key < a.key) return false;
      return a.order < b.order;
    }
  };

  std::shared_ptr<std::atomic<bool>> cancelled_;
  Mutex<Inner> inner_;
  Condvar cv_;
  Less less_;
};

} // namespace torvane
