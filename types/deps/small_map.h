// File: types/deps/small_map.h
//
// STAND-IN for ordered_containers' `SmallMap` and `SmallSet` (not landed yet): insertion-
// ordered map and set whose entries carry a 32-bit hash of their key; up to 16 entries are
// found by scanning the stored hashes, from the 17th on through a hash index. Keys are hashed
// with `hash_value` (types/internal/hash.h) and compared with `==`. Replace with
// ordered_containers' types when they land; the type model uses only the members below.

#pragma once

#include "types/internal/hash.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace torvane {

template <class K> uint32_t small_map_hash(const K &key) {
  Hasher h;
  hash_value(h, key);
  return h.finish32();
}

template <class K, class V> class SmallMap {
public:
  struct Entry {
    uint32_t hash;
    K key;
    V value;
  };

  SmallMap() = default;
  static SmallMap with_capacity(size_t n) {
    SmallMap m;
    m.entries_.reserve(n);
    return m;
  }

  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }
  auto begin() { return entries_.begin(); }
  auto end() { return entries_.end(); }
  const Entry &at_index(size_t i) const { return entries_[i]; }
  Entry &at_index(size_t i) { return entries_[i]; }

  std::optional<size_t> get_index_of_hashed(uint32_t hash, const K &key) const {
    if (index_.empty()) {
      for (size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].hash == hash && entries_[i].key == key) return i;
      }
      return std::nullopt;
    }
    size_t mask = index_.size() - 1;
    for (size_t s = slot_of(hash, mask);; s = (s + 1) & mask) {
      uint32_t v = index_[s];
      if (v == 0) return std::nullopt;
      const Entry &e = entries_[v - 1];
      if (e.hash == hash && e.key == key) return v - 1;
    }
  }
  std::optional<size_t> get_index_of(const K &key) const {
    return get_index_of_hashed(small_map_hash(key), key);
  }
  const V *get(const K &key) const {
    auto i = get_index_of(key);
    return i ? &entries_[*i].value : nullptr;
  }
  V *get_mut(const K &key) {
    auto i = get_index_of(key);
    return i ? &entries_[*i].value : nullptr;
  }
  bool contains(const K &key) const { return get_index_of(key).has_value(); }

  // Replaces the value of a present key in place (returning the old value) or appends.
  std::optional<V> insert(K key, V value) {
    uint32_t h = small_map_hash(key);
    if (auto i = get_index_of_hashed(h, key)) {
      std::optional<V> old(std::move(entries_[*i].value));
      entries_[*i].value = std::move(value);
      return old;
    }
    push_new(h, std::move(key), std::move(value));
    return std::nullopt;
  }
  // Finds the key or appends it with `value`; yields the stored value.
  V &entry(K key, V value) {
    uint32_t h = small_map_hash(key);
    if (auto i = get_index_of_hashed(h, key)) return entries_[*i].value;
    push_new(h, std::move(key), std::move(value));
    return entries_.back().value;
  }
  // Removes one entry; later entries move down by one, keeping their order.
  std::optional<V> remove(const K &key) {
    auto i = get_index_of(key);
    if (!i) return std::nullopt;
    std::optional<V> old(std::move(entries_[*i].value));
    entries_.erase(entries_.begin() + static_cast<ptrdiff_t>(*i));
    rebuild_index();
    return old;
  }
  template <class Pred> void retain(Pred keep) {
    std::vector<Entry> kept;
    kept.reserve(entries_.size());
    for (auto &e : entries_) {
      if (keep(e.key, e.value)) kept.push_back(std::move(e));
    }
    entries_ = std::move(kept);
    rebuild_index();
  }

private:
  static size_t slot_of(uint32_t hash, size_t mask) {
    return static_cast<size_t>((uint64_t{hash} * 0x9E3779B97F4A7C15ULL) >> 32) & mask;
  }
  void push_new(uint32_t h, K key, V value) {
    entries_.push_back(Entry{h, std::move(key), std::move(value)});
    if (entries_.size() > 16) {
      if (index_.empty() || entries_.size() * 2 > index_.size()) {
        rebuild_index();
      } else {
        place(entries_.size() - 1);
      }
    }
  }
  void place(size_t i) {
    size_t mask = index_.size() - 1;
    size_t s = slot_of(entries_[i].hash, mask);
    while (index_[s] != 0) s = (s + 1) & mask;
    index_[s] = static_cast<uint32_t>(i + 1);
  }
  void rebuild_index() {
    index_.clear();
    if (entries_.size() <= 16) return;
    size_t cap = 64;
    while (cap < entries_.size() * 4) cap *= 2;
    index_.assign(cap, 0);
    for (size_t i = 0; i < entries_.size(); ++i) place(i);
  }

  std::vector<Entry> entries_;
  std::vector<uint32_t> index_;
};

template <class K> class SmallSet {
  struct Unit {};

public:
  size_t size() const { return map_.size(); }
  bool empty() const { return map_.empty(); }
  // True when the element was newly inserted.
  bool insert(K key) {
    size_t before = map_.size();
    map_.entry(std::move(key), Unit{});
    return map_.size() != before;
  }
  bool contains(const K &key) const { return map_.contains(key); }
  std::optional<size_t> get_index_of(const K &key) const { return map_.get_index_of(key); }
  const K &at_index(size_t i) const { return map_.at_index(i).key; }

  class Iter {
  public:
    using Inner = typename SmallMap<K, Unit>::Entry;
    explicit Iter(const Inner *p) : p_(p) {}
    const K &operator*() const { return p_->key; }
    Iter &operator++() {
      ++p_;
      return *this;
    }
    bool operator!=(const Iter &o) const { return p_ != o.p_; }

  private:
    const Inner *p_;
  };
  Iter begin() const { return Iter(map_.size() ? &map_.at_index(0) : nullptr); }
  Iter end() const { return Iter(map_.size() ? &map_.at_index(0) + map_.size() : nullptr); }

private:
  SmallMap<K, Unit> map_;
};

} // namespace torvane
