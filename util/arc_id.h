// Identity values: `ArcId<T>`, a shared pointer to an immutable value whose identity is the
// shared value itself (equal only to copies of itself, hashed by address, ordered by the values
// with the address breaking ties); `Unique`, a process-unique number from a `UniqueFactory`
// (util/unique.h, small enough for the type model's one-word header); and `Owner<T>`, an
// append-only store whose references stay valid until it is destroyed.

#pragma once

#include "util/unique.h"

#include <fmt/format.h>

#include <atomic>
#include <compare>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace torvane {

template <typename T> class ArcId {
public:
  // Moves the value into a new shared allocation.
  explicit ArcId(T value) : ptr_(std::make_shared<const T>(std::move(value))) {}
  explicit ArcId(std::shared_ptr<const T> ptr) : ptr_(std::move(ptr)) {}
  template <typename... Args> static ArcId make(Args &&...args) {
    return ArcId(std::make_shared<const T>(std::forward<Args>(args)...));
  }

  const T &operator*() const { return *ptr_; }
  const T *operator->() const { return ptr_.get(); }
  const T *as_ptr() const { return ptr_.get(); }
  const std::shared_ptr<const T> &shared() const { return ptr_; }

  friend bool operator==(const ArcId &a, const ArcId &b) { return a.ptr_ == b.ptr_; }
  // The same value is equal; otherwise the values decide, and equal distinct values order by
  // address, so two distinct pointers are never equivalent.
  friend std::strong_ordering operator<=>(const ArcId &a,
                                          const ArcId &b) requires std::three_way_comparable<T> ||
      requires(const T &x) {
    x < x;
  }
  {
    if (a.ptr_ == b.ptr_) return std::strong_ordering::equal;
    if constexpr (std::three_way_comparable<T>) {
      auto c = *a.ptr_ <=> *b.ptr_;
      if (c < 0) return std::strong_ordering::less;
      if (c > 0) return std::strong_ordering::greater;
    } else {
      if (*a.ptr_ < *b.ptr_) return std::strong_ordering::less;
      if (*b.ptr_ < *a.ptr_) return std::strong_ordering::greater;
    }
    return std::compare_three_way()(a.ptr_.get(), b.ptr_.get());
  }

  // The address, as one 64-bit word.
  template <typename H> void hash_into(H &h) const {
    h.write_u64(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(ptr_.get())));
  }
  // ArcId(<the value's debug form>).
  template <typename F> void debug_fmt(F &f) const { f.debug_tuple("ArcId").field(*ptr_).finish(); }

private:
  std::shared_ptr<const T> ptr_;
};

// An append-only store. push() takes a value and returns a reference that stays valid (and the
// value unchanged) until the owner is destroyed; any number of threads may push at once
// without a lock.
template <typename T> class Owner {
public:
  Owner() = default;
  Owner(const Owner &) = delete;
  Owner &operator=(const Owner &) = delete;
  ~Owner() {
    Node *node = head_.load(std::memory_order_acquire);
    while (node) {
      Node *next = node->next;
      delete node;
      node = next;
    }
  }

  const T &push(T value) {
    Node *node = new Node{std::move(value), head_.load(std::memory_order_relaxed)};
    while (!head_.compare_exchange_weak(node->next, node, std::memory_order_release,
                                        std::memory_order_relaxed)) {
    }
    return node->value;
  }

private:
  struct Node {
    T value;
    Node *next;
  };
  std::atomic<Node *> head_{nullptr};
};

} // namespace torvane

template <typename T> struct std::hash<torvane::ArcId<T>> {
  size_t operator()(const torvane::ArcId<T> &id) const {
    return std::hash<const T *>()(id.as_ptr());
  }
};

// The display form of an ArcId is its value's.
template <typename T> struct fmt::formatter<torvane::ArcId<T>> : fmt::formatter<T> {
  auto format(const torvane::ArcId<T> &id, format_context &ctx) const {
    return fmt::formatter<T>::format(*id, ctx);
  }
};
