// `LockedMap<K, V>`: the concurrent map that many threads fill and read at once during a run
// (the engine's table of touched modules, the import caches). It sits on the sharded lock-free
// table: `get` never locks, `insert` takes one shard's lock in shared mode, and nothing is
// ever removed, replaced or moved, so a value found once stays at the same address for the
// life of the map. A key inserted twice keeps its first value; the second value is handed
// back to the caller.
//
// Keys hash with the full 64-bit VantorHasher state, passed through a final mix (top 6 bits:
// the shard; low bits: the slot), and compare with their own equality (after a check of the
// stored hash, which equal keys always share). Values that must change after insertion carry
// their own lock or atomics.
//
// PERFORMANCE WARNING: the raw Fx state leaves its low bits nearly constant for keys that
// differ only in their last bytes (module paths, numbered names); without the final mix such
// keys pile up in a few slots and every lookup walks a long probe chain.

#pragma once

#include "ordered_containers/hash.h"
#include "ordered_containers/lock_free_table.h"

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace torvane {

template <typename K, typename V> class LockedMap {
public:
  LockedMap() = default;
  LockedMap(const LockedMap &) = delete;
  LockedMap &operator=(const LockedMap &) = delete;

  // The 64-bit hash a key is filed under.
  template <typename Q> static uint64_t hash_key(const Q &key) {
    VantorHasher h;
    h.write(key);
    // The finalizer of MurmurHash3: every output bit depends on every input bit.
    uint64_t x = h.finish64();
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdull;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ull;
    x ^= x >> 33;
    return x;
  }

  // The value stored for a key equal to `key` (any form that compares with K and hashes like
  // it), or null. Never blocks.
  template <typename Q> const V *get(const Q &key) const {
    uint64_t hash = hash_key(key);
    const Entry *entry =
        table_.lookup(hash, [&](const Entry &e) { return e.hash == hash && e.key == key; });
    return entry ? &entry->value : nullptr;
  }

  // Adds the pair and returns nothing; when an equal key is present the map is unchanged and
  // the new value comes back.
  std::optional<V> insert(K key, V value) {
    uint64_t hash = hash_key(key);
    auto entry = std::make_unique<Entry>(Entry{std::move(key), hash, std::move(value)});
    const K &probe = entry->key;
    auto result = table_.insert(hash, std::move(entry),
                                [&](const Entry &e) { return e.hash == hash && e.key == probe; });
    if (result.rejected) return std::move(result.rejected->value);
    return std::nullopt;
  }

  // Calls f(key, value) for every entry, in table order (shards, then slots): not insertion
  // order. Entries inserted meanwhile may be missed.
  template <typename F> void iter_unordered(F &&f) const {
    table_.for_each([&](const Entry &e) { f(e.key, e.value); });
  }

  // The entries cut into consecutive groups of at most n (the last may be shorter; an empty
  // map gives none), in iter_unordered order.
  std::vector<std::vector<std::pair<const K *, const V *>>> chunks(size_t n) const {
    std::vector<std::vector<std::pair<const K *, const V *>>> groups;
    iter_unordered([&](const K &key, const V &value) {
      if (groups.empty() || groups.back().size() >= n) {
        groups.emplace_back();
        groups.back().reserve(n);
      }
      groups.back().emplace_back(&key, &value);
    });
    return groups;
  }

  // Consumes the map: every (key, value) pair once, in iter_unordered order.
  std::vector<std::pair<K, V>> into_vec() && {
    std::vector<std::pair<K, V>> out;
    for (std::unique_ptr<Entry> &entry : table_.into_entries()) {
      out.emplace_back(std::move(entry->key), std::move(entry->value));
    }
    return out;
  }

  size_t len() const { return table_.len(); }
  bool empty() const { return len() == 0; }

  // For tests and reports: the slot count of a shard's current table (0 before its first
  // insertion).
  size_t shard_capacity(size_t shard) const {
    const auto *table = table_.shard_table(shard);
    return table ? table->capacity : 0;
  }

private:
  struct Entry {
    K key;
    uint64_t hash;
    V value;
  };
  ShardedLockFreeRawTable<Entry> table_;
};

} // namespace torvane
