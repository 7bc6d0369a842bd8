#include "util/thread_pool.h"

#include "util/check.h"
#include "util/display.h"
#include "util/line_index.h"
#include "util/lock.h"
#include "util/log.h"
#include "util/memory.h"
#include "util/panic.h"
#include "util/sanitizers.h"
#include "util/thread_start.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <deque>
#include <exception>
#include <vector>

namespace torvane {

// One spawn_many or spawn_growing call: lives on the caller's stack until every task of it has
// ended. A growing batch gains tasks while it runs, never more than `width` in all.
struct Batch {
  detail::TaskRef f;
  size_t to_start;  // tasks not yet taken by a thread
  size_t remaining; // tasks not yet finished
  size_t width;     // the most tasks the batch may ever have
  size_t total;     // the tasks it has had so far
  // Set once `total` reaches `width`: asking for more then takes no lock.
  std::atomic<bool> full{false};
  std::exception_ptr error;
  // The tasks not yet taken are dropped once one has returned (spawn_draining).
  bool drop_unstarted = false;
};

namespace detail {
// What the pool's lock guards. (The counts and error of a queued batch are read and written
// under it too.)
struct PoolQueue {
  std::deque<Batch *> batches; // batches with tasks still to start, oldest first
  size_t pending = 0;          // the tasks of those batches still to start
  size_t helpers_waiting = 0;  // workers inside spawn_many waiting for their batch
  size_t threads = 0;          // worker threads started so far
  size_t spare = 0;            // of those, the ones idle or not yet at their first wait
  bool shutdown = false;
};

struct PoolState {
  size_t workers = 0;
  size_t thread_stack = 0; // bytes, rounded to whole pages
  Mutex<PoolQueue> queue;
  Condvar work_cv; // a batch was queued, or the pool shuts down
  Condvar done_cv; // a batch finished
};
} // namespace detail

namespace {

using detail::PoolQueue;
using detail::PoolState;
using QueueGuard = Mutex<PoolQueue>::Guard;

thread_local const PoolState *t_worker_of = nullptr;

// What `drop_when_worker_idles` registered on this thread; few callers ever register.
constexpr size_t kMaxIdleDrops = 8;
thread_local std::array<void (*)(), kMaxIdleDrops> t_idle_drops{};
thread_local size_t t_idle_drop_count = 0;

// The sanitizer build's frames are several times larger (redzones around every local), so
// its workers get several times the stack for the same depth of recursion.
constexpr size_t kDefaultStackSize = (kAddressSanitizer ? 48 : 10) * size_t(1024 * 1024);
constexpr long kMaxAutomaticThreads = 64;

// Takes one task start from the oldest queued batch. The queue is not empty.
Batch *take_task(PoolQueue &queue) {
  Batch *batch = queue.batches.front();
  --queue.pending;
  if (--batch->to_start == 0) queue.batches.pop_front();
  return batch;
}

// Adds `n` task starts to `batch` (queued again if it had none left) and wakes workers.
void queue_starts(PoolState &state, PoolQueue &queue, Batch &batch, size_t n) {
  if (n == 0) return;
  if (batch.to_start == 0) queue.batches.push_back(&batch);
  batch.to_start += n;
  batch.remaining += n;
  batch.total += n;
  if (batch.total >= batch.width) batch.full.store(true, std::memory_order_relaxed);
  queue.pending += n;
  if (n == 1 && queue.helpers_waiting == 0) {
    state.work_cv.notify_one();
  } else {
    state.work_cv.notify_all();
  }
}

// Withdraws the task starts of `batch` that no thread has taken.
void drop_unstarted(PoolQueue &queue, Batch &batch) {
  queue.batches.erase(std::find(queue.batches.begin(), queue.batches.end(), &batch));
  queue.pending -= batch.to_start;
  batch.remaining -= batch.to_start;
  batch.to_start = 0;
}

// Runs one task of `batch` without the lock, then records its end under it. A worker about to
// idle (not one helping while its own batch waits) first runs its idle drops, so the batch's
// caller finds nothing of its run held by the workers once the batch is done.
void run_task(PoolState &state, Batch *batch, QueueGuard &queue, bool then_idle) {
  queue.unlock();
  std::exception_ptr error;
  try {
    batch->f();
  } catch (...) {
    error = std::current_exception();
  }
  if (then_idle) {
    for (size_t i = 0; i < t_idle_drop_count; ++i) t_idle_drops[i]();
  }
  queue.relock();
  if (error && !batch->error) batch->error = error;
  if (batch->drop_unstarted && batch->to_start > 0) drop_unstarted(*queue, *batch);
  if (--batch->remaining == 0) {
    state.done_cv.notify_all();
    if (queue->helpers_waiting > 0) state.work_cv.notify_all();
  }
}

void worker_main(std::shared_ptr<PoolState> state) {
  t_worker_of = state.get();
  QueueGuard queue = state->queue.lock();
  for (;;) {
    state->work_cv.wait_until(queue, [&] { return !queue->batches.empty() || queue->shutdown; });
    if (queue->batches.empty()) break; // shut down and idle
    --queue->spare;
    run_task(*state, take_task(*queue), queue, true);
    ++queue->spare;
  }
}

// Threads started ahead of their pool (`ThreadPool::start_threads_ahead`), each waiting to be
// handed the pool it is to work for. A thread comes to life milliseconds after it is made (it
// waits for a processor, the longest when a busy worker made it), so a thread made when the
// first batch needs it joins late; one waiting here is woken in a fraction of that.
struct AheadThreads {
  size_t stack = 0;                               // the stack every one of them has
  size_t waiting = 0;                             // made, not yet handed a pool
  size_t coming = 0;                              // still to be made
  std::vector<std::shared_ptr<PoolState>> handed; // pools handed over, not yet taken
};
Mutex<AheadThreads> &ahead_threads() {
  static auto *ahead = new Mutex<AheadThreads>();
  return *ahead;
}
Condvar &ahead_cv() {
  static auto *cv = new Condvar();
  return *cv;
}

void ahead_main() {
  std::shared_ptr<PoolState> state;
  {
    auto ahead = ahead_threads().lock();
    ahead_cv().wait_until(ahead, [&] { return !ahead->handed.empty(); });
    state = std::move(ahead->handed.back());
    ahead->handed.pop_back();
  }
  worker_main(std::move(state));
}

// Hands `state` to up to `n` threads started ahead with its stack size; gives how many took it.
size_t hand_to_ahead_threads(const std::shared_ptr<PoolState> &state, size_t n) {
  auto ahead = ahead_threads().lock();
  if (ahead->waiting == 0 || ahead->stack != state->thread_stack) return 0;
  const size_t k = std::min(n, ahead->waiting);
  ahead->waiting -= k;
  ahead->handed.insert(ahead->handed.end(), k, state);
  if (k == 1) {
    ahead_cv().notify_one();
  } else {
    ahead_cv().notify_all();
  }
  return k;
}

// The stack of a worker: at least the system's minimum, in whole pages.
size_t worker_stack(size_t stack) {
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  const size_t at_least = std::max<size_t>(stack, PTHREAD_STACK_MIN);
  return (at_least + page - 1) / page * page;
}

// Starts worker threads until every queued task start has a spare thread to take it, never
// more than the pool's size: a pool whose batches are narrow keeps its other threads unmade.
// The threads are made without the lock; a pool the system refuses them is a fatal error.
void start_threads(const std::shared_ptr<PoolState> &state, QueueGuard &queue) {
  if (queue->pending <= queue->spare || queue->threads == state->workers) return;
  const size_t n = std::min(queue->pending - queue->spare, state->workers - queue->threads);
  queue->threads += n;
  queue->spare += n;
  queue.unlock();
  // Each thread owns a reference to the state, so the pool may be dropped before it ends.
  const ThreadOptions options{.stack_size = state->thread_stack, .detached = true};
  for (size_t i = hand_to_ahead_threads(state, n); i < n; ++i) {
    Result<pthread_t> started = start_thread(options, [state] { worker_main(state); });
    if (!started) {
      TORVANE_FATAL("To be able to build a thread pool, {} worker threads must start: {}",
                    state->workers, started.error().alternate());
    }
  }
  queue.relock();
}

} // namespace

Result<uint64_t> parse_decimal_u64(std::string_view text) {
  if (text.empty()) return Error("cannot parse integer from empty string");
  std::string_view digits = text;
  if (digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return Error("invalid digit found in string");
  uint64_t value = 0;
  bool overflow = false;
  for (char c : digits) {
    if (c < '0' || c > '9') return Error("invalid digit found in string");
    uint64_t digit = static_cast<uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) overflow = true;
    value = value * 10 + digit;
  }
  if (overflow) return Error("number too large to fit in target type");
  return value;
}

ThreadCount ThreadCount::fixed(size_t n) {
  TORVANE_CHECK(n >= 1, "a fixed thread count is at least 1");
  return ThreadCount(n);
}

Result<ThreadCount> ThreadCount::from_str(std::string_view text) {
  Result<uint64_t> n = parse_decimal_u64(text);
  if (!n) {
    return Error(fmt::format("Failed to parse thread count, expected number, failed due to {}",
                             n.error().message()));
  }
  if (*n > kMaxThreads) {
    return Error(fmt::format("Failed to parse thread count, expected number, failed due to "
                             "{} threads being more than the most allowed, {}",
                             *n, kMaxThreads));
  }
  return *n == 0 ? automatic() : ThreadCount(static_cast<size_t>(*n));
}

size_t ThreadCount::resolve(std::optional<long> online) const {
  if (n_ != 0) return n_;
  long m = online ? *online : ::sysconf(_SC_NPROCESSORS_ONLN);
  if (m <= 0) return 1;
  return static_cast<size_t>(std::min(m, kMaxAutomaticThreads));
}

namespace {

// The size TORVANE_STACK_SIZE gives, or nothing when it is unset or not UTF-8.
std::optional<uint64_t> stack_size_from_env() {
  const char *raw = std::getenv("TORVANE_STACK_SIZE");
  if (raw == nullptr || !is_valid_utf8(raw)) return std::nullopt;
  Result<uint64_t> n = parse_decimal_u64(raw);
  if (!n) TORVANE_FATAL("$TORVANE_STACK_SIZE must be a number, got {}", raw);
  return *n;
}

} // namespace

void drop_when_worker_idles(void (*drop)()) {
  const auto registered = t_idle_drops.begin() + t_idle_drop_count;
  if (std::find(t_idle_drops.begin(), registered, drop) != registered) return;
  TORVANE_CHECK(t_idle_drop_count < kMaxIdleDrops, "more than {} idle drops on one thread",
                kMaxIdleDrops);
  t_idle_drops[t_idle_drop_count++] = drop;
}

size_t ThreadPool::stack_size() {
  std::optional<uint64_t> n = stack_size_from_env();
  if (!n) return kDefaultStackSize;
  TORVANE_LOG_INFO("Using stack size of {} bytes (due to `$TORVANE_STACK_SIZE`)",
                   number_thousands(*n));
  return static_cast<size_t>(*n);
}

size_t ThreadPool::stack_size_quiet() {
  std::optional<uint64_t> n = stack_size_from_env();
  return n ? static_cast<size_t>(*n) : kDefaultStackSize;
}

ThreadPool::ThreadPool(std::optional<ThreadCount> count) {
  if (!count) return;
  size_t stack = stack_size();
  size_t workers = count->resolve();
  auto state = std::make_shared<PoolState>();
  state->workers = workers;

  // pthreads refuses stacks below its minimum; round up to whole pages as well.
  state->thread_stack = worker_stack(stack);
  // The threads start with the first batch that needs them.
  TORVANE_LOG_DEBUG("Running with {} threads ({} stack size)", workers, Bytes{stack});
  state_ = std::move(state);
}

void ThreadPool::start_threads_ahead(ThreadCount count) {
  const size_t stack = worker_stack(stack_size_quiet());
  const size_t wanted = count.resolve();
  size_t n = 0;
  {
    auto ahead = ahead_threads().lock();
    const size_t have = ahead->waiting + ahead->coming;
    // Threads of another stack size are left to wait; none is made twice for one pool.
    if (have != 0 && ahead->stack != stack) return;
    ahead->stack = stack;
    n = wanted > have ? wanted - have : 0;
    ahead->coming += n;
  }
  if (n == 0) return;
  const ThreadOptions options{.stack_size = stack, .detached = true};
  // Only the first is made here: it makes the others, so the caller goes on at once. A thread
  // counts as waiting once it is made; one the system refuses now is made when the pool needs
  // it (or refused then).
  auto made = [](size_t k) {
    auto ahead = ahead_threads().lock();
    ahead->coming -= k;
    ahead->waiting += 1;
  };
  auto refused = [](size_t k) { ahead_threads().lock()->coming -= k; };
  Result<pthread_t> first = start_thread(options, [options, n, made, refused] {
    for (size_t i = 1; i < n; ++i) {
      if (!start_thread(options, ahead_main)) {
        refused(n - i);
        break;
      }
      made(1);
    }
    made(1);
    ahead_main();
  });
  if (!first) refused(n);
}

size_t ThreadPool::threads_waiting_ahead() { return ahead_threads().lock()->waiting; }

ThreadPool::~ThreadPool() {
  if (!state_) return;
  state_->queue.lock()->shutdown = true;
  state_->work_cv.notify_all();
}

ThreadPool::ThreadPool(ThreadPool &&other) noexcept = default;

ThreadPool &ThreadPool::operator=(ThreadPool &&other) noexcept {
  if (this != &other) {
    ThreadPool dropped(std::move(*this));
    state_ = std::move(other.state_);
  }
  return *this;
}

size_t ThreadPool::num_threads() const { return state_ ? state_->workers : 1; }

void ThreadPool::spawn_many(detail::TaskRef f) const {
  if (!state_) {
    f();
    return;
  }
  Batch batch{f, 0, 0, state_->workers, 0, {}, nullptr, false};
  run_batch(batch, state_->workers);
}

void ThreadPool::spawn_draining(detail::TaskRef f) const {
  if (!state_) {
    f();
    return;
  }
  Batch batch{f, 0, 0, state_->workers, 0, {}, nullptr, /*drop_unstarted=*/true};
  run_batch(batch, state_->workers);
}

void ThreadPool::spawn_growing(size_t first, detail::GrowingTaskRef f) const {
  if (!state_) {
    f(PoolGrowth());
    return;
  }
  PoolGrowth growth;
  auto run = [&] { f(growth); };
  Batch batch{run, 0, 0, state_->workers, 0, {}, nullptr, false};
  growth = PoolGrowth(this, &batch);
  run_batch(batch, std::clamp<size_t>(first, 1, state_->workers));
}

void ThreadPool::run_batch(Batch &batch, size_t first) const {
  PoolState &state = *state_;
  bool is_worker = t_worker_of == &state;
  QueueGuard queue = state.queue.lock();
  queue_starts(state, *queue, batch, first);
  start_threads(state_, queue);
  if (is_worker) {
    // Help: run queued tasks (of this batch or others) until this batch is done.
    while (batch.remaining > 0) {
      if (!queue->batches.empty()) {
        run_task(state, take_task(*queue), queue, false);
        continue;
      }
      ++queue->helpers_waiting;
      state.work_cv.wait(queue);
      --queue->helpers_waiting;
    }
  } else {
    state.done_cv.wait_until(queue, [&] { return batch.remaining == 0; });
  }
  queue.unlock();
  if (batch.error) std::rethrow_exception(batch.error);
}

void PoolGrowth::want(size_t n) const {
  if (batch_ == nullptr || batch_->full.load(std::memory_order_relaxed)) return;
  const std::shared_ptr<PoolState> &state = pool_->state_;
  QueueGuard queue = state->queue.lock();
  Batch &batch = *batch_;
  if (n <= batch.to_start) return;
  queue_starts(*state, *queue, batch, std::min(n - batch.to_start, batch.width - batch.total));
  start_threads(state, queue);
}

} // namespace torvane
