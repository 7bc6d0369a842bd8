// `Calculation<T>`: a cell computed on first demand and then kept. Whichever thread asks first
// computes; two threads asking at once both compute and the first recorded value wins, so both
// return it (nobody waits for another thread's computation). A thread that asks again for a
// cell it is itself computing (module a takes `*` from b and b from a) is in a cycle and gets
// nothing, so the caller can use an empty value instead of recursing forever.
//
// Cycle detection is per thread: each thread keeps the stack of the cells it is computing,
// pushed by `calculate` and popped by a `CalculationGuard` in reverse order.
//
// T is cheap to copy and default-constructible (a shared pointer in every use): readers get
// copies.

#pragma once

#include "util/check.h"
#include "util/lock.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <utility>

namespace torvane {

namespace calculation_detail {
// Adds the cell to this thread's stack; false when it is already there (a cycle).
bool push(const void *cell);
// Removes the innermost cell; fatal unless it is `cell`.
void pop(const void *cell);
// The number of cells this thread is computing.
size_t depth();
[[noreturn]] void invalid_status(uint8_t status);
[[noreturn]] void record_before_calculate();
} // namespace calculation_detail

// One entry of the current thread's calculation stack; releasing it pops the entry, which must
// be the innermost one.
class CalculationGuard {
public:
  explicit CalculationGuard(const void *cell) : cell_(cell) {}
  ~CalculationGuard() { calculation_detail::pop(cell_); }
  CalculationGuard(const CalculationGuard &) = delete;
  CalculationGuard &operator=(const CalculationGuard &) = delete;

private:
  const void *cell_;
};

template <typename T> class Calculation {
public:
  Calculation() = default;
  Calculation(const Calculation &) = delete;
  Calculation &operator=(const Calculation &) = delete;

  // The value when it has been recorded; never blocks, never computes.
  std::optional<T> get() const {
    uint8_t status = status_.load(std::memory_order_acquire);
    if (status > kCalculated) calculation_detail::invalid_status(status);
    if (status == kCalculated) return value_;
    return std::nullopt;
  }

  // The recorded value in place, or null: for a reader that only looks (the value stays while
  // the cell lives), without copying it.
  const T *get_if_recorded() const {
    uint8_t status = status_.load(std::memory_order_acquire);
    if (status > kCalculated) calculation_detail::invalid_status(status);
    return status == kCalculated ? &value_ : nullptr;
  }

  // The cell's value, computing it with f() when nobody has recorded one; nothing when this
  // thread is already computing this cell further out (a cycle).
  template <typename F> std::optional<T> calculate(F &&f) {
    uint8_t status = status_.load(std::memory_order_acquire);
    if (status > kCalculated) calculation_detail::invalid_status(status);
    if (status == kCalculated) return value_;
    if (status == kNotCalculated) {
      uint8_t expected = kNotCalculated;
      if (!status_.compare_exchange_strong(expected, kCalculating, std::memory_order_acq_rel)) {
        if (expected > kCalculated) calculation_detail::invalid_status(expected);
        if (expected == kCalculated) return value_;
      }
    }
    if (!calculation_detail::push(this)) return std::nullopt;
    CalculationGuard guard(this);
    return record_value(f());
  }

  // Stores v unless a value is stored already; returns the stored value.
  T record_value(T v) {
    uint8_t status = status_.load(std::memory_order_acquire);
    if (status > kCalculated) calculation_detail::invalid_status(status);
    if (status == kCalculated) return value_;
    auto lock = record_lock_.lock();
    status = status_.load(std::memory_order_acquire);
    if (status > kCalculated) calculation_detail::invalid_status(status);
    if (status == kNotCalculated) calculation_detail::record_before_calculate();
    if (status == kCalculating) {
      value_ = std::move(v);
      status_.store(kCalculated, std::memory_order_seq_cst);
    }
    return value_;
  }

  // For tests of the broken-invariant paths.
  void set_status_for_testing(uint8_t status) { status_.store(status); }

private:
  static constexpr uint8_t kNotCalculated = 0;
  static constexpr uint8_t kCalculating = 1;
  static constexpr uint8_t kCalculated = 2;

  std::atomic<uint8_t> status_{kNotCalculated};
  // Written once, before status_ becomes kCalculated; read only after seeing it.
  T value_{};
  Mutex<char> record_lock_;
};

} // namespace torvane
