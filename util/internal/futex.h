// The raw lock and condition variable under util/lock.h's Mutex and Condvar: a three-state
// futex mutex (unlocked, locked, locked with sleepers) that spins briefly before sleeping, and
// a sequence-counter condition variable. Short critical sections under contention (the task
// heap's pop, a worker pool's hand-off) cost a cache-line transfer instead of a trip through
// the scheduler.

#pragma once

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <ctime>

namespace torvane::lock_internal {

inline void futex_wait(std::atomic<uint32_t> *word, uint32_t expected) {
  ::syscall(SYS_futex, reinterpret_cast<uint32_t *>(word), FUTEX_WAIT_PRIVATE, expected, nullptr,
            nullptr, 0);
}

// Sleeps while `*word == expected`, at most `timeout` (not negative). False when the time ran
// out; a wake, a changed word or a signal count as woken.
inline bool futex_wait_for(std::atomic<uint32_t> *word, uint32_t expected,
                           std::chrono::nanoseconds timeout) {
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(timeout);
  struct timespec ts {};
  ts.tv_sec = static_cast<time_t>(secs.count());
  ts.tv_nsec = static_cast<long>((timeout - secs).count());
  const int saved = errno;
  const long r = ::syscall(SYS_futex, reinterpret_cast<uint32_t *>(word), FUTEX_WAIT_PRIVATE,
                           expected, &ts, nullptr, 0);
  const bool timed_out = r != 0 && errno == ETIMEDOUT;
  errno = saved;
  return !timed_out;
}

inline void futex_wake(std::atomic<uint32_t> *word, int count) {
  ::syscall(SYS_futex, reinterpret_cast<uint32_t *>(word), FUTEX_WAKE_PRIVATE, count, nullptr,
            nullptr, 0);
}

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

class FutexMutex {
public:
  void lock() {
    uint32_t expected = kUnlocked;
    if (state_.compare_exchange_strong(expected, kLocked, std::memory_order_acquire,
                                       std::memory_order_relaxed)) {
      return;
    }
    lock_contended();
  }

  bool try_lock() {
    uint32_t expected = kUnlocked;
    return state_.compare_exchange_strong(expected, kLocked, std::memory_order_acquire,
                                          std::memory_order_relaxed);
  }

  void unlock() {
    if (state_.exchange(kUnlocked, std::memory_order_release) == kContended) {
      futex_wake(&state_, 1);
    }
  }

private:
  static constexpr uint32_t kUnlocked = 0;
  static constexpr uint32_t kLocked = 1;
  static constexpr uint32_t kContended = 2;

  void lock_contended() {
    // Spin while another thread holds the lock briefly.
    uint32_t state = spin();
    if (state == kUnlocked) {
      uint32_t expected = kUnlocked;
      if (state_.compare_exchange_strong(expected, kLocked, std::memory_order_acquire,
                                         std::memory_order_relaxed)) {
        return;
      }
    }
    for (;;) {
      // Mark the lock contended; whoever unlocks will wake a sleeper.
      if (state != kContended &&
          state_.exchange(kContended, std::memory_order_acquire) == kUnlocked) {
        return;
      }
      futex_wait(&state_, kContended);
      state = spin();
    }
  }

  uint32_t spin() {
    for (int i = 0; i < 100; ++i) {
      uint32_t state = state_.load(std::memory_order_relaxed);
      if (state != kLocked) return state;
      cpu_relax();
    }
    return state_.load(std::memory_order_relaxed);
  }

  std::atomic<uint32_t> state_{kUnlocked};
};

class FutexCondvar {
public:
  // `lock` is held on entry and on return.
  template <typename Lock> void wait(Lock &lock) {
    uint32_t seq = seq_.load(std::memory_order_relaxed);
    lock.unlock();
    futex_wait(&seq_, seq);
    lock.lock();
  }
  // The same, at most `timeout` (not negative); false when the time ran out unwoken.
  template <typename Lock> bool wait_for(Lock &lock, std::chrono::nanoseconds timeout) {
    uint32_t seq = seq_.load(std::memory_order_relaxed);
    lock.unlock();
    const bool woken = futex_wait_for(&seq_, seq, timeout);
    lock.lock();
    return woken;
  }
  void notify_one() {
    seq_.fetch_add(1, std::memory_order_relaxed);
    futex_wake(&seq_, 1);
  }
  void notify_all() {
    seq_.fetch_add(1, std::memory_order_relaxed);
    futex_wake(&seq_, INT_MAX);
  }

private:
  std::atomic<uint32_t> seq_{0};
};

} // namespace torvane::lock_internal
