// `MemoTable<K, V, Hash>`: a flat hash map for the memos one thread reads on hot paths.

#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace torvane {

// The values sit densely in insertion order; an open-addressing index of key and position
// (linear probing, a power-of-two size at most half full) finds them. The slot is the top bits
// of the key's 64-bit hash, so a lookup makes no division and chases no node. `Hash` must mix
// every bit of the key into the top ones (a multiplication by an odd constant does).
//
// NOTE: a pointer or reference to a value is valid only until the next insertion. The
// value-initialized key marks a free slot and is never a key.
template <class K, class V, class Hash> class MemoTable {
public:
  const V *find(const K &key) const {
    if (slots_.empty()) return nullptr;
    for (size_t i = home(key);; i = (i + 1) & mask()) {
      const Slot &s = slots_[i];
      if (s.key == key) return &values_[s.pos];
      if (s.key == K{}) return nullptr;
    }
  }

  // The value at `key`, made from `args` when there is none.
  template <class... Args> V &try_emplace(const K &key, Args &&...args) {
    if ((values_.size() + 1) * 2 > slots_.size()) grow();
    size_t i = home(key);
    for (; !(slots_[i].key == K{}); i = (i + 1) & mask())
      if (slots_[i].key == key) return values_[slots_[i].pos];
    slots_[i] = Slot{key, static_cast<uint32_t>(values_.size())};
    values_.emplace_back(std::forward<Args>(args)...);
    return values_.back();
  }

  size_t size() const { return values_.size(); }

private:
  struct Slot {
    K key{};
    uint32_t pos = 0;
  };

  size_t mask() const { return slots_.size() - 1; }
  size_t home(const K &key) const { return static_cast<size_t>(Hash{}(key) >> shift_); }
  void grow() {
    const size_t size = slots_.empty() ? 16 : slots_.size() * 2;
    shift_ = 64 - static_cast<unsigned>(__builtin_ctzll(size));
    std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(size));
    for (const Slot &s : old) {
      if (s.key == K{}) continue;
      size_t i = home(s.key);
      while (!(slots_[i].key == K{})) i = (i + 1) & mask();
      slots_[i] = s;
    }
  }

  std::vector<Slot> slots_;
  std::vector<V> values_;
  // 64 minus the log of the slot count (set by the first growth, before any lookup hashes).
  unsigned shift_ = 63;
};

// Hashes an address for `MemoTable`.
struct AddressHash {
  uint64_t operator()(const void *p) const {
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)) * 0x9e3779b97f4a7c15ULL;
  }
};

} // namespace torvane
