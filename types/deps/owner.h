// File: types/deps/owner.h
//
// STAND-IN for util's `Owner` (not landed yet): an append-only store of values. `push` moves a
// value in and returns a reference that stays valid until the owner is destroyed; several
// threads may push at once.

#pragma once

#include <deque>
#include <mutex>
#include <utility>

namespace torvane {

template <class T> class Owner {
public:
  Owner() = default;
  Owner(const Owner &) = delete;
  Owner &operator=(const Owner &) = delete;

  const T &push(T value) {
    std::lock_guard lock(mu_);
    items_.push_back(std::move(value));
    return items_.back();
  }

private:
  std::mutex mu_;
  std::deque<T> items_;
};

} // namespace torvane
