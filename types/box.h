// `Box<T>`: an owning pointer whose copy is a deep copy, for the optional, rarely present
// parts of records (absent costs one word). `IdentityIgnored<T>`: a field carried in a record
// without taking part in its equality, ordering or hashing (two wrappers are always equal).

#pragma once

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
