// `OrderedSet<T>` and `OrderedMap<K, V>`: a small set or map that compares, orders and hashes
// as a sequence. Two of them are equal when they hold equal entries at every position; they
// order entry by entry in insertion order (key, then value), a proper prefix first; the hash
// covers the length and the entries in order. Used where order is part of a value's identity
// (the members of a module type, a type's ordered name-to-type table).

#pragma once

#include "ordered_containers/small_set.h"

#include <algorithm>

namespace torvane {

namespace ordered_detail {
template <typename A, typename B> std::weak_ordering compare_sequences(const A &a, const B &b) {
  auto x = a.begin();
  auto y = b.begin();
  for (; x != a.end() && y != b.end(); ++x, ++y) {
    if (auto c = std::compare_weak_order_fallback(*x, *y); c != 0) return c;
  }
  if (x == a.end()) return y == b.end() ? std::weak_ordering::equivalent : std::weak_ordering::less;
  return std::weak_ordering::greater;
}
} // namespace ordered_detail

template <typename T> class OrderedSet {
public:
  OrderedSet() = default;
  explicit OrderedSet(SmallSet<T> set) : set_(std::move(set)) {}
  template <typename Range> static OrderedSet from_iter(Range &&members) {
    return OrderedSet(SmallSet<T>::from_iter(std::forward<Range>(members)));
  }

  // Whether an equal member was already present (see SmallSet::insert).
  bool insert(T member) { return set_.insert(std::move(member)); }
  template <typename Q> bool contains(const Q &member) const { return set_.contains(member); }
  size_t len() const { return set_.len(); }
  bool is_empty() const { return set_.is_empty(); }
  auto begin() const { return set_.begin(); }
  auto end() const { return set_.end(); }
  const SmallSet<T> &as_set() const { return set_; }

  friend bool operator==(const OrderedSet &a, const OrderedSet &b) {
    return a.len() == b.len() && std::equal(a.begin(), a.end(), b.begin());
  }
  friend std::weak_ordering operator<=>(const OrderedSet &a, const OrderedSet &b) {
    return ordered_detail::compare_sequences(a, b);
  }
  void hash_into(VantorHasher &h) const {
    h.write_usize(len());
    for (const T &member : set_) h.write(member);
  }
  // OrderedSet({a, b}); pretty, the set's own form indented inside the parentheses.
  template <typename Formatter> void debug_fmt(Formatter &f) const {
    f.debug_tuple("OrderedSet").field(set_).finish();
  }

private:
  SmallSet<T> set_;
};

template <typename K, typename V> class OrderedMap {
public:
  OrderedMap() = default;
  explicit OrderedMap(SmallMap<K, V> map) : map_(std::move(map)) {}
  template <typename Range> static OrderedMap from_iter(Range &&pairs) {
    return OrderedMap(SmallMap<K, V>::from_iter(std::forward<Range>(pairs)));
  }

  std::optional<V> insert(K key, V value) { return map_.insert(std::move(key), std::move(value)); }
  template <typename Q> const V *get(const Q &key) const { return map_.get(key); }
  template <typename Q> const V *get_hashed(const Hashed<Q> &key) const {
    return map_.get_hashed(key);
  }
  size_t len() const { return map_.len(); }
  bool is_empty() const { return map_.is_empty(); }
  auto begin() const { return map_.begin(); }
  auto end() const { return map_.end(); }
  const SmallMap<K, V> &as_map() const { return map_; }
  SmallMap<K, V> &as_map_mut() { return map_; }

  friend bool operator==(const OrderedMap &a, const OrderedMap &b) {
    if (a.len() != b.len()) return false;
    auto y = b.begin();
    for (const auto &[key, value] : a) {
      const auto &[other_key, other_value] = *y;
      if (!(key == other_key) || !(value == other_value)) return false;
      ++y;
    }
    return true;
  }
  friend std::weak_ordering operator<=>(const OrderedMap &a, const OrderedMap &b) {
    auto x = a.begin();
    auto y = b.begin();
    for (; x != a.end() && y != b.end(); ++x, ++y) {
      const auto &[xk, xv] = *x;
      const auto &[yk, yv] = *y;
      if (auto c = std::compare_weak_order_fallback(xk, yk); c != 0) return c;
      if (auto c = std::compare_weak_order_fallback(xv, yv); c != 0) return c;
    }
    if (x == a.end()) {
      return y == b.end() ? std::weak_ordering::equivalent : std::weak_ordering::less;
    }
    return std::weak_ordering::greater;
  }
  void hash_into(VantorHasher &h) const {
    h.write_usize(len());
    for (const auto &[key, value] : map_) {
      h.write(key);
      h.write(value);
    }
  }
  template <typename Formatter> void debug_fmt(Formatter &f) const {
    f.debug_tuple("OrderedMap").field(map_).finish();
  }

private:
  SmallMap<K, V> map_;
};

template <typename T> struct is_trivially_relocatable<OrderedSet<T>> : std::true_type {};
template <typename K, typename V>
struct is_trivially_relocatable<OrderedMap<K, V>> : std::true_type {};

} // namespace torvane
