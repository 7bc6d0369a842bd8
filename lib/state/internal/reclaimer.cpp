/*
 * Until stopped, queues spent results under one lock and frees them in order on one thread, which
 * drops that lock during each free.
 */
#include "lib/state/internal/reclaimer.h"

#include "util/check.h"
#include "util/thread_pool.h"
#include "util/thread_start.h"

#include <utility>

namespace torvane {

void Reclaimer::hand_over(std::shared_ptr<void> spent) {
  if (!spent) return;
  {
    auto queue = queue_.lock();
    if (!queue->stopping) {
      if (!thread_) start_locked();
      queue->items.push_back(std::move(spent));
      wake_.notify_one();
      return;
    }
  }
  // Freed outside the lock, so a long destructor holds up no other caller.
  spent.reset();
  queue_.lock()->freed += 1;
}

void Reclaimer::start_locked() {
  // Freeing a deep type recurses as far as building it did: a worker's stack.
  Result<pthread_t> started = start_thread(
      {.stack_size = ThreadPool::stack_size_quiet(), .name = "reclaim"}, [this] { run(); });
  TORVANE_CHECK(started.ok(), "failed to start the thread that frees replaced results: {}",
                started.error().alternate());
  thread_ = *started;
}

void Reclaimer::run() {
  auto queue = queue_.lock();
  for (;;) {
    wake_.wait_until(queue, [&] { return !queue->items.empty() || queue->stopping; });
    // Empty here means stopping: two items left at a stop are both freed first.
    if (queue->items.empty()) return;
    std::shared_ptr<void> spent = std::move(queue->items.front());
    queue->items.pop_front();
    // Set before unlocking, or `wait_idle` could return while the last item is still being freed.
    queue->busy = true;
    queue.unlock();
    spent.reset();
    queue.relock();
    queue->busy = false;
    queue->freed += 1;
    idle_.notify_all();
  }
}

void Reclaimer::stop() {
  std::optional<pthread_t> thread;
  {
    auto queue = queue_.lock();
    queue->stopping = true;
    // Emptied under the lock, so a second call, such as the destructor's, joins nothing.
    thread = std::exchange(thread_, std::nullopt);
    wake_.notify_one();
  }
  // The lock is released first, as `run` needs it to finish.
  if (thread) pthread_join(*thread, nullptr);
}

void Reclaimer::wait_idle() {
  auto queue = queue_.lock();
  idle_.wait_until(queue, [&] { return queue->items.empty() && !queue->busy; });
}

uint64_t Reclaimer::freed() const { return queue_.lock()->freed; }

} // namespace torvane
