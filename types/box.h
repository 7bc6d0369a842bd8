// `Box<T>`: an owning pointer whose copy is a deep copy, for the optional, rarely present
// parts of records (absent costs one word). `IdentityIgnored<T>`: a field carried in a record
// without taking part in its equality, ordering or hashing (two wrappers are always equal).
// `CowBox<T>`: a `Box<T>` whose copies share the value until one of them writes.

#pragma once

#include "types/arc.h"

#include <memory>
#include <utility>

namespace torvane {

template <class T> class Box {
public:
  Box() = default;
  Box(std::nullptr_t) {}
  explicit Box(T value) : p_(std::make_unique<T>(std::move(value))) {}
  Box(const Box &o) : p_(o.p_ ? std::make_unique<T>(*o.p_) : nullptr) {}
  Box(Box &&) noexcept = default;
  Box &operator=(const Box &o) {
    if (this != &o) p_ = o.p_ ? std::make_unique<T>(*o.p_) : nullptr;
    return *this;
  }
  Box &operator=(Box &&o) noexcept {
    T *incoming = o.p_.release();
    T *old = p_.release();
    p_.reset(incoming);
    if (old != nullptr && old != incoming) destroy(old);
    return *this;
  }
  // Mostly empty where it is dropped: the test stays at the drop site and the value's own
  // destruction, which is rare and large, is one call away.
  [[gnu::always_inline]] ~Box() {
    if (p_) destroy(p_.release());
  }

  explicit operator bool() const { return p_ != nullptr; }
  bool has_value() const { return p_ != nullptr; }
  T &operator*() { return *p_; }
  const T &operator*() const { return *p_; }
  T *operator->() { return p_.get(); }
  const T *operator->() const { return p_.get(); }
  T *get() { return p_.get(); }
  const T *get() const { return p_.get(); }
  void reset() {
    if (p_) destroy(p_.release());
  }

  // Structural: by the value held; absent equals absent.
  friend bool operator==(const Box &a, const Box &b) {
    if (!a.p_ || !b.p_) return !a.p_ && !b.p_;
    return *a.p_ == *b.p_;
  }

private:
  [[gnu::noinline]] static void destroy(T *p) { delete p; }

  std::unique_ptr<T> p_;
};

// Copies share the value (a count step, no allocation); the first mutable access to a shared
// value copies it. Every non-const `*`, `->` and `get` is a mutable access, so a reader that
// does not write goes through a const reference.
// NOTE: a reference taken through a mutable access is not to be written through once the box
// has been copied: the copy shares what it writes.
template <class T> class CowBox {
public:
  CowBox() = default;
  CowBox(std::nullptr_t) {}
  explicit CowBox(T value) : p_(Arc<Node>::make(std::move(value))) {}
  // Takes the value of a deep-copying box.
  CowBox(Box<T> &&b) {
    if (b) p_ = Arc<Node>::make(std::move(*b));
  }
  CowBox(const CowBox &) = default;
  CowBox(CowBox &&) noexcept = default;
  CowBox &operator=(const CowBox &) = default;
  // Forced inline, like the drop: records holding a box are moved and dropped on every
  // expression read, mostly with the box empty.
  [[gnu::always_inline]] CowBox &operator=(CowBox &&o) noexcept {
    Arc<Node> incoming = std::move(o.p_);
    p_.swap(incoming);
    return *this;
  }
  [[gnu::always_inline]] ~CowBox() { p_.reset(); }

  explicit operator bool() const { return static_cast<bool>(p_); }
  bool has_value() const { return static_cast<bool>(p_); }
  T &operator*() { return p_.make_mut().value; }
  const T &operator*() const { return p_->value; }
  T *operator->() { return get(); }
  const T *operator->() const { return get(); }
  T *get() { return p_ ? &p_.make_mut().value : nullptr; }
  const T *get() const { return p_ ? &p_->value : nullptr; }
  void reset() { p_.reset(); }

  // Structural: by the value held; absent equals absent.
  friend bool operator==(const CowBox &a, const CowBox &b) {
    if (!a.p_ || !b.p_) return !a.p_ && !b.p_;
    return same(a.p_, b.p_) || a.p_->value == b.p_->value;
  }

private:
  struct Node final : RefCounted {
    explicit Node(T v) : value(std::move(v)) {}
    T value;
  };

  Arc<Node> p_;
};

template <class T> struct IdentityIgnored {
  T value{};

  IdentityIgnored() = default;
  explicit IdentityIgnored(T v) : value(std::move(v)) {}
  T &operator*() { return value; }
  const T &operator*() const { return value; }
  T *operator->() { return &value; }
  const T *operator->() const { return &value; }

  friend bool operator==(const IdentityIgnored &, const IdentityIgnored &) { return true; }
};

} // namespace torvane
