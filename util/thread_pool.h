// The pool of worker threads on which module analysis and the other parallel searches run.
// It hands out work in batches: `spawn_many(f)` runs `f` once on every worker at the same time
// and waits for all of them; `spawn_growing(first, f)` starts `first` runs and lets the runs ask
// for more while they work, so a small job does not wake every worker. In every use `f` is a
// loop that drains a shared queue (the TaskHeap of util/task_heap.h), so the pool itself knows
// nothing of modules. Worker threads are made when a batch first needs them, unless they were
// started ahead (`start_threads_ahead`).
//
// Sizes: `ThreadCount` automatic means one worker per online processor, at most 64; fixed n
// means n workers (1 is a single worker, not the calling thread). Every worker's stack is
// `ThreadPool::stack_size()` bytes: 10 MiB unless TORVANE_STACK_SIZE says otherwise. A pool
// built without a count runs every spawn_many on the calling thread.

#pragma once

#include "util/result.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

namespace torvane {

class ThreadCount {
public:
  static ThreadCount automatic() { return ThreadCount(0); }
  // n >= 1.
  static ThreadCount fixed(size_t n);

  // "0" gives automatic, another number fixed n, at most kMaxThreads. The error text is
  // "Failed to parse thread count, expected number, failed due to {reason}".
  static Result<ThreadCount> from_str(std::string_view text);
  // Each worker reserves a large stack: far more workers than any machine has cores would
  // exhaust the address space or the system's thread limit before doing any good.
  static constexpr uint64_t kMaxThreads = 1024;

  bool is_automatic() const { return n_ == 0; }
  // The fixed count; 0 for automatic.
  size_t fixed_count() const { return n_; }

  // The number of workers: fixed n, or for automatic the number of online processors capped
  // at 64 (1 when it is unknown or 0). `online` overrides the operating system's answer.
  size_t resolve(std::optional<long> online = std::nullopt) const;

  friend bool operator==(ThreadCount, ThreadCount) = default;

private:
  explicit ThreadCount(size_t n) : n_(n) {}
  size_t n_;
};

// The decimal text of an unsigned 64-bit number: an optional "+" then digits only. The error
// text is the reason: "cannot parse integer from empty string", "invalid digit found in
// string" or "number too large to fit in target type".
Result<uint64_t> parse_decimal_u64(std::string_view text);

// Registers `drop` to run on the calling thread whenever it is a pool worker that has finished a
// task and is about to idle. For per-thread caches that hold shared values: an idle worker then
// holds none of them (a worker outlives the run and the state that made them; at exit it may
// still be waiting). Registering one function again does nothing; on a thread that is not a
// worker the function never runs.
void drop_when_worker_idles(void (*drop)());

class ThreadPool;
class PoolGrowth;
struct Batch;

namespace detail {
struct PoolState;
// A non-owning reference to a callable taking no arguments.
class TaskRef {
public:
  template <typename F>
  requires(!std::is_same_v<std::remove_cvref_t<F>, TaskRef>)
      TaskRef(F &&f) // NOLINT: implicit on purpose
      : obj_(const_cast<void *>(static_cast<const void *>(std::addressof(f)))),
        call_([](void *obj) { (*static_cast<std::remove_reference_t<F> *>(obj))(); }) {}
  void operator()() const { call_(obj_); }

private:
  void *obj_;
  void (*call_)(void *);
};

// A non-owning reference to a callable taking a `const PoolGrowth &`.
class GrowingTaskRef {
public:
  template <typename F>
  requires(!std::is_same_v<std::remove_cvref_t<F>, GrowingTaskRef>)
      GrowingTaskRef(F &&f) // NOLINT: implicit on purpose
      : obj_(const_cast<void *>(static_cast<const void *>(std::addressof(f)))),
        call_([](void *obj, const PoolGrowth &growth) {
          (*static_cast<std::remove_reference_t<F> *>(obj))(growth);
        }) {}
  void operator()(const PoolGrowth &growth) const { call_(obj_, growth); }

private:
  void *obj_;
  void (*call_)(void *, const PoolGrowth &);
};
} // namespace detail

// What a run of `spawn_growing` is handed: asks the pool for more runs of its batch. Valid
// while the run that was handed it lasts.
class PoolGrowth {
public:
  // For a batch that cannot grow (the sequential pool's): asking does nothing.
  PoolGrowth() = default;

  // Makes at least `n` runs of the batch wait to start, as far as the batch's width allows.
  // Takes no lock once the batch is at its width, so it is cheap to ask on every item.
  void want(size_t n) const;

private:
  friend class ThreadPool;
  PoolGrowth(const ThreadPool *pool, Batch *batch) : pool_(pool), batch_(batch) {}
  const ThreadPool *pool_ = nullptr;
  Batch *batch_ = nullptr;
};

class ThreadPool {
public:
  // Without a count: the sequential pool (no threads, no environment lookup). With one:
  // starts the workers; a pool the system refuses to build is a fatal error.
  explicit ThreadPool(std::optional<ThreadCount> count);
  // Tells the workers to end once idle; does not wait for them.
  ~ThreadPool();
  ThreadPool(ThreadPool &&) noexcept;
  ThreadPool &operator=(ThreadPool &&) noexcept;
  ThreadPool(const ThreadPool &) = delete;
  ThreadPool &operator=(const ThreadPool &) = delete;

  // The stack size of every worker, from TORVANE_STACK_SIZE (read on every call) or 10 MiB.
  // A value that does not parse is a fatal error: "$TORVANE_STACK_SIZE must be a number, got
  // {}".
  static size_t stack_size();
  // The same number without the info line, for stacks that are made many times in a run (the
  // segments of deep recursions), where the line would be repeated for each.
  static size_t stack_size_quiet();

  // Runs `f` once on every worker concurrently and returns when all runs have returned; the
  // sequential pool runs it once on the calling thread. A worker of this pool calling it
  // helps run the tasks while it waits. An exception escaping `f` is raised again in the
  // caller once every run has ended.
  void spawn_many(detail::TaskRef f) const;

  // As spawn_many, for an `f` that drains work its runs share (any number of runs will do),
  // except that once a run has returned, the runs no worker has taken yet are dropped: the
  // returned run found the work gone, so they would only find it gone too. Returns when the
  // runs that started have returned, so a worker that wakes late holds up nobody.
  void spawn_draining(detail::TaskRef f) const;

  // Runs `f` on `first` workers (at least one, at most every worker) and more as the runs ask
  // through the PoolGrowth they are handed, never more runs than workers; returns when all
  // have returned. The sequential pool runs it once on the calling thread. Helping while
  // waiting and failures are as for spawn_many.
  void spawn_growing(size_t first, detail::GrowingTaskRef f) const;

  // Makes the threads of a pool of `count` workers (with the stack `stack_size()` gives) now,
  // each waiting to become a worker of the next pool that starts threads: a thread made by a
  // pool's first batch joins it milliseconds late, and a command that knows it will run a
  // large batch starts them while it reads its configuration. Threads already waiting count;
  // ones that are never needed wait until the process ends.
  static void start_threads_ahead(ThreadCount count);
  // How many threads started ahead wait for a pool.
  static size_t threads_waiting_ahead();

  // The number of workers; 1 for the sequential pool.
  size_t num_threads() const;
  bool is_sequential() const { return state_ == nullptr; }

private:
  friend class PoolGrowth;
  // Runs `batch` (no task yet) with `first` tasks started, then as many as it grows to.
  void run_batch(Batch &batch, size_t first) const;

  std::shared_ptr<detail::PoolState> state_;
};

} // namespace torvane
