// File: util/task_heap.h
//
// The shared queue that pool workers drain. Producers `push` items with a key; every worker of
// a batch runs `work`, which takes the item with the greatest key (then the greatest insertion
// order), runs a function on it without the lock, and goes on until the heap is empty and no
// other worker is still busy: a busy worker may push follow-up items, so an idle one waits
// instead of leaving early. A shared cancellation flag stops every worker after its current
// item and drops what is left.
//
// Typical batch:  heap.push(...);  pool.spawn_many([&] { heap.work(run_one); });

#pragma once

#include "util/lock.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace torvane {

// Shares a heap's cancellation flag. Cancelling takes no lock and wakes nobody: workers see
// the flag before their next item.
class CancellationHandle {
public:
  explicit CancellationHandle(std::shared_ptr<std::atomic<bool>> flag) : flag_(std::move(flag)) {}
  void cancel() const { flag_->store(true); }
  bool is_cancelled() const { return flag_->load(); }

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
    if (inner->waiting > 0) cv_.notify_one();
  }

  // The worker loop: calls f(key, value) for items until none is left and no worker is busy.
  // Returns true when it stopped because of cancellation, false when the work ran out.
  template <typename F> bool work(F &&f) {
    std::optional<typename Mutex<Inner>::Guard> inner(inner_.lock());
    for (;;) {
      Inner &in = **inner;
      // Take an item, or leave when the work has run out.
      while (in.heap.empty()) {
        if (in.running == 0) {
          if (in.waiting > 0) cv_.notify_all();
          return false;
        }
        ++in.waiting;
        cv_.wait(*inner);
        --in.waiting;
      }
      bool cancelled;
      {
        std::pop_heap(in.heap.begin(), in.heap.end(), less_);
        Item item = std::move(in.heap.back());
        in.heap.pop_back();
        ++in.running;
        // NOTE: reset_cancellation is an owner's step between batches, never during one.
        const std::atomic<bool> *flag = cancelled_.get();
        inner.reset();

        cancelled = flag->load();
        if (!cancelled) {
          try {
            f(std::move(item.key), std::move(item.value));
          } catch (...) {
            // Keep the counts right for the other workers, then let the failure travel on.
            {
              auto relock = inner_.lock();
              if (--relock->running == 0 && relock->heap.empty() && relock->waiting > 0)
                cv_.notify_all();
            }
            throw;
          }
        }
      } // the item is released before the lock is taken again

      inner.emplace(inner_.lock());
      Inner &after = **inner;
      --after.running;
      if (cancelled) {
        std::vector<Item> rest = std::move(after.heap);
        after.heap.clear();
        if (after.running == 0 && after.waiting > 0) cv_.notify_all();
        inner.reset(); // the dropped items are released outside the lock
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
