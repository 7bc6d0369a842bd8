// The lock wrappers every subsystem uses for data shared between threads: `Mutex<T>` and
// `RwLock<T>` own the value they guard, so it can only be reached through a guard, and
// `Condvar` waits on a `Mutex` guard.
//
// Poisoning: a guard released while its thread is unwinding from a failure it did not already
// have when it took the lock marks the lock poisoned, and every later acquisition is then a
// fatal error ("called `Result::unwrap()` on an `Err` value"): data left half-updated by a
// failing thread is never read. (A fatal error through util/check.h ends the whole process, so
// in practice only an escaping exception can poison a lock.)

#pragma once

#include "util/check.h"
#include "util/internal/futex.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>

namespace torvane {

namespace detail {
[[noreturn]] void poisoned_lock_failure();

// The C++ runtime's per-thread exception record, as the Itanium C++ ABI lays it out.
struct EhGlobals {
  void *caught_exceptions;
  unsigned int uncaught_exceptions;
};
EhGlobals *current_eh_globals();

// The thread's record, found once: `std::uncaught_exceptions()` is an out-of-line call into the
// runtime that looks the record up through the dynamic thread-local path on every lock and
// every release, and it never moves while the thread lives.
inline thread_local const EhGlobals *eh_globals = nullptr;

// `std::uncaught_exceptions()`, without the call.
inline int uncaught_exceptions() {
  const EhGlobals *g = eh_globals;
  if (g == nullptr) [[unlikely]] {
    g = current_eh_globals();
    eh_globals = g;
  }
  return static_cast<int>(g->uncaught_exceptions);
}

// Marks `flag` when the guard that owns this tracker is released during unwinding that
// started after the lock was taken.
class PoisonTracker {
public:
  explicit PoisonTracker(std::atomic<bool> *flag) : flag_(flag), uncaught_(uncaught_exceptions()) {}
  void on_release() const {
    if (flag_ && uncaught_exceptions() > uncaught_) flag_->store(true);
  }

private:
  std::atomic<bool> *flag_;
  int uncaught_;
};

// Writes the lock's debug rendering: Name { data: ..., poisoned: ..., .. }, or the pretty form.
template <typename Data>
std::string render_lock(std::string_view name, const Data *data, bool poisoned, bool pretty) {
  std::string data_text = data ? fmt::format("{}", *data) : std::string("<locked>");
  if (!pretty) {
    return fmt::format("{0}({0} {{ data: {1}, poisoned: {2}, .. }})", name, data_text, poisoned);
  }
  // Indent the value's own continuation lines with the field.
  std::string indented;
  for (char c : data_text) {
    indented.push_back(c);
    if (c == '\n') indented.append("        ");
  }
  return fmt::format(
      "{0}(\n    {0} {{\n        data: {1},\n        poisoned: {2},\n        ..\n    "
      "}},\n)",
      name, indented, poisoned);
}
} // namespace detail

template <typename T> class Mutex {
public:
  class Guard {
  public:
    T &operator*() const { return mutex_->data_; }
    T *operator->() const { return &mutex_->data_; }
    T &get() const { return mutex_->data_; }

    // Releases the lock for a while; the guard must not be used until relock().
    void unlock() {
      tracker_.on_release();
      lock_.unlock();
    }
    // Takes the lock again after unlock(). Fatal when the lock was poisoned meanwhile.
    void relock() {
      lock_.lock();
      tracker_ = detail::PoisonTracker(&mutex_->poisoned_);
      if (mutex_->poisoned_.load(std::memory_order_relaxed)) [[unlikely]]
        detail::poisoned_lock_failure();
    }

    Guard(Guard &&) = default;
    Guard &operator=(Guard &&) = delete;
    ~Guard() {
      if (lock_.owns_lock()) tracker_.on_release();
    }

  private:
    friend class Mutex;
    friend class Condvar;
    Guard(Mutex *mutex, std::unique_lock<lock_internal::FutexMutex> lock)
        : mutex_(mutex), lock_(std::move(lock)), tracker_(&mutex->poisoned_) {}
    Mutex *mutex_;
    std::unique_lock<lock_internal::FutexMutex> lock_;
    detail::PoisonTracker tracker_;
  };

  Mutex() : data_() {}
  explicit Mutex(T value) : data_(std::move(value)) {}
  Mutex(const Mutex &) = delete;
  Mutex &operator=(const Mutex &) = delete;

  // Waits for the lock. Fatal when the lock is poisoned.
  Guard lock() {
    std::unique_lock<lock_internal::FutexMutex> lk(mu_);
    if (poisoned_.load(std::memory_order_relaxed)) [[unlikely]]
      detail::poisoned_lock_failure();
    return Guard(this, std::move(lk));
  }

  // Takes the lock only when it is free at once.
  std::optional<Guard> try_lock() {
    std::unique_lock<lock_internal::FutexMutex> lk(mu_, std::try_to_lock);
    if (!lk.owns_lock()) return std::nullopt;
    if (poisoned_.load(std::memory_order_relaxed)) [[unlikely]]
      detail::poisoned_lock_failure();
    return Guard(this, std::move(lk));
  }

  // Exclusive access without locking: the caller owns the mutex outright.
  T &get_mut() { return data_; }
  bool is_poisoned() const { return poisoned_.load(); }

  // Debug rendering; tries the lock and never blocks.
  std::string debug(bool pretty = false) const {
    auto *self = const_cast<Mutex *>(this);
    std::unique_lock<lock_internal::FutexMutex> lk(self->mu_, std::try_to_lock);
    return detail::render_lock("Mutex", lk.owns_lock() ? &data_ : nullptr, poisoned_.load(),
                               pretty);
  }

private:
  friend class Condvar;
  lock_internal::FutexMutex mu_;
  std::atomic<bool> poisoned_{false};
  T data_;
};

// A condition variable used with a Mutex guard.
class Condvar {
public:
  void notify_one() { cv_.notify_one(); }
  void notify_all() { cv_.notify_all(); }

  // Releases the guard's lock while waiting; the guard holds it again on return.
  template <typename Guard> void wait(Guard &guard) {
    cv_.wait(guard.lock_);
    if (guard.mutex_->poisoned_.load(std::memory_order_relaxed)) [[unlikely]]
      detail::poisoned_lock_failure();
  }

  // Waits until `done()` holds (checked under the lock).
  template <typename Guard, typename Pred> void wait_until(Guard &guard, Pred done) {
    while (!done()) wait(guard);
  }

  // Like wait(), for at most `timeout`. False when the time ran out without a wake; a wake may
  // be spurious, so the caller checks its condition again.
  template <typename Guard, typename Rep, typename Period>
  bool wait_for(Guard &guard, std::chrono::duration<Rep, Period> timeout) {
    return wait_deadline(guard, deadline_after(timeout));
  }

  // Waits until `done()` holds (checked under the lock) or `timeout` has passed; returns
  // `done()`.
  template <typename Guard, typename Rep, typename Period, typename Pred>
  bool wait_for(Guard &guard, std::chrono::duration<Rep, Period> timeout, Pred done) {
    const Clock::time_point deadline = deadline_after(timeout);
    while (!done()) {
      if (Clock::now() >= deadline) return false;
      wait_deadline(guard, deadline);
    }
    return true;
  }

  // Like wait(), until `deadline` at most. False when the deadline passed without a wake.
  template <typename Guard>
  bool wait_deadline(Guard &guard, std::chrono::steady_clock::time_point deadline) {
    const Clock::duration left = std::max(deadline - Clock::now(), Clock::duration::zero());
    const bool woken =
        cv_.wait_for(guard.lock_, std::chrono::duration_cast<std::chrono::nanoseconds>(left));
    if (guard.mutex_->poisoned_.load(std::memory_order_relaxed)) [[unlikely]]
      detail::poisoned_lock_failure();
    return woken;
  }

private:
  using Clock = std::chrono::steady_clock;
  // Ten years stand for "no limit": a longer timeout would overflow the clock.
  static constexpr std::chrono::hours kLongestWait{24 * 365 * 10};

  template <typename Rep, typename Period>
  static Clock::time_point deadline_after(std::chrono::duration<Rep, Period> timeout) {
    const Clock::time_point now = Clock::now();
    if (timeout <= std::chrono::duration<Rep, Period>::zero()) return now;
    if (timeout >= kLongestWait) return now + kLongestWait;
    return now + std::chrono::duration_cast<Clock::duration>(timeout);
  }

  lock_internal::FutexCondvar cv_;
};

template <typename T> class RwLock {
public:
  class ReadGuard {
  public:
    const T &operator*() const { return lock_->data_; }
    const T *operator->() const { return &lock_->data_; }
    ReadGuard(ReadGuard &&) = default;
    ~ReadGuard() {
      if (lk_.owns_lock()) tracker_.on_release();
    }

  private:
    friend class RwLock;
    ReadGuard(const RwLock *lock, std::shared_lock<std::shared_mutex> lk)
        : lock_(lock), lk_(std::move(lk)),
          tracker_(const_cast<std::atomic<bool> *>(&lock->poisoned_)) {}
    const RwLock *lock_;
    std::shared_lock<std::shared_mutex> lk_;
    detail::PoisonTracker tracker_;
  };

  class WriteGuard {
  public:
    T &operator*() const { return lock_->data_; }
    T *operator->() const { return &lock_->data_; }
    WriteGuard(WriteGuard &&) = default;
    ~WriteGuard() {
      if (lk_.owns_lock()) tracker_.on_release();
    }

  private:
    friend class RwLock;
    WriteGuard(RwLock *lock, std::unique_lock<std::shared_mutex> lk)
        : lock_(lock), lk_(std::move(lk)), tracker_(&lock->poisoned_) {}
    RwLock *lock_;
    std::unique_lock<std::shared_mutex> lk_;
    detail::PoisonTracker tracker_;
  };

  RwLock() : data_() {}
  explicit RwLock(T value) : data_(std::move(value)) {}
  RwLock(const RwLock &) = delete;
  RwLock &operator=(const RwLock &) = delete;

  // Shared access. Fatal when the lock is poisoned.
  ReadGuard read() const {
    std::shared_lock<std::shared_mutex> lk(mu_);
    if (poisoned_.load(std::memory_order_relaxed)) [[unlikely]]
      detail::poisoned_lock_failure();
    return ReadGuard(this, std::move(lk));
  }

  // Exclusive access. Fatal when the lock is poisoned.
  WriteGuard write() {
    std::unique_lock<std::shared_mutex> lk(mu_);
    if (poisoned_.load(std::memory_order_relaxed)) [[unlikely]]
      detail::poisoned_lock_failure();
    return WriteGuard(this, std::move(lk));
  }

  T &get_mut() { return data_; }
  bool is_poisoned() const { return poisoned_.load(); }

  std::string debug(bool pretty = false) const {
    std::shared_lock<std::shared_mutex> lk(mu_, std::try_to_lock);
    return detail::render_lock("RwLock", lk.owns_lock() ? &data_ : nullptr, poisoned_.load(),
                               pretty);
  }

private:
  mutable std::shared_mutex mu_;
  std::atomic<bool> poisoned_{false};
  T data_;
};

} // namespace torvane

namespace torvane::detail {
// "{}" prints the debug rendering, "{:#}" the pretty form.
template <typename L> struct LockFormatter {
  bool pretty = false;
  constexpr auto parse(fmt::format_parse_context &ctx) {
    auto it = ctx.begin();
    if (it != ctx.end() && *it == '#') {
      pretty = true;
      ++it;
    }
    return it;
  }
  auto format(const L &lock, fmt::format_context &ctx) const {
    std::string text = lock.debug(pretty);
    return std::copy(text.begin(), text.end(), ctx.out());
  }
};
} // namespace torvane::detail

template <typename T>
struct fmt::formatter<torvane::Mutex<T>> : torvane::detail::LockFormatter<torvane::Mutex<T>> {};
template <typename T>
struct fmt::formatter<torvane::RwLock<T>> : torvane::detail::LockFormatter<torvane::RwLock<T>> {};
