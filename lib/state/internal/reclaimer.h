// Frees what commits replaced on a thread of its own, so that the thread that committed (the
// editor's, between a keystroke and its diagnostics) goes on at once. A large module's earlier
// answers take milliseconds to free.

#pragma once

#include "util/lock.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <pthread.h>

namespace torvane {

class Reclaimer {
public:
  Reclaimer() = default;
  Reclaimer(const Reclaimer &) = delete;
  Reclaimer &operator=(const Reclaimer &) = delete;
  // Frees what is still queued and ends the thread.
  ~Reclaimer() { stop(); }

  // Takes the last reference to `spent`; it is freed on the reclaiming thread, started on the
  // first call. Once stopped, it is freed here.
  void hand_over(std::shared_ptr<void> spent);
  // Frees what is queued, then ends the thread; what is handed over later is freed at once.
  // Its caller outlives nothing the queue can still free.
  void stop();
  // Returns once everything handed over before the call is freed.
  void wait_idle();
  // How many hand-overs have been freed.
  uint64_t freed() const;

private:
  struct Queue {
    std::deque<std::shared_ptr<void>> items;
    // Taken off the queue, not yet freed.
    bool busy = false;
    bool stopping = false;
    uint64_t freed = 0;
  };
  void run();
  void start_locked();

  mutable Mutex<Queue> queue_;
  Condvar wake_;
  Condvar idle_;
  std::optional<pthread_t> thread_;
};

} // namespace torvane
