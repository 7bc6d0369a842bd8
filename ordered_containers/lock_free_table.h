// `ShardedLockFreeRawTable<E>`: the concurrent hash table under the global interners and the
// concurrent map. It stores owned pointers to entries and never removes, replaces or moves an
// entry while it lives, so a pointer to an entry stays valid as long as the table does.
//
//   - 64 shards, chosen by the top 6 bits of an entry's 64-bit hash; within a shard the home
//     slot is `hash & (capacity - 1)` and probing is linear (next slot, wrapping).
//   - Lookups take no lock: they read the shard's current table and its slots with acquire
//     loads. A lookup may miss an entry stored after it read the table pointer.
//   - Insertions hold the shard's one-word reader-writer lock in shared mode (inserters of a
//     shard run in parallel) and claim an empty slot by compare-and-swap; two inserters of
//     equal keys meet at the same slot and the loser finds the winner's entry.
//   - Growth (`LockFreeRawTable::resize_if_needed`) holds the lock exclusively and doubles a
//     table once it is half full; a shard's first table has 16 slots. The replaced table is
//     kept until the whole table is destroyed, so a reader still probing it stays safe.
//
// An all-zero table is a valid empty table: the constructor is constexpr, so a table can be a
// constant-initialized static (the interners are). Entries carry their own 64-bit hash, which
// growth reads through `HashOf` (by default the entry's `hash` field); keys are never hashed
// again.

#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace torvane {

// A reader-writer lock in one word; 0 is unlocked. An uncontended shared acquisition is one
// atomic add, an exclusive one a compare-and-swap. A waiting writer holds off new readers.
class RawRwLock {
public:
  constexpr RawRwLock() = default;
  RawRwLock(const RawRwLock &) = delete;
  RawRwLock &operator=(const RawRwLock &) = delete;

  // PERFORMANCE: the reader count is raised first and lowered again when a writer holds or
  // awaits the lock: one read-modify-write fetches the word for writing at once, where a load
  // and then a compare-and-swap would move it between cores twice.
  void lock_shared() {
    uintptr_t s = state_.fetch_add(kReader, std::memory_order_acquire);
    if ((s & (kWriter | kWriterWaiting)) == 0) [[likely]]
      return;
    state_.fetch_sub(kReader, std::memory_order_relaxed);
    lock_shared_slow();
  }
  void unlock_shared() { state_.fetch_sub(kReader, std::memory_order_release); }
  void lock() {
    uintptr_t expected = 0;
    if (state_.compare_exchange_strong(expected, kWriter, std::memory_order_acquire,
                                       std::memory_order_relaxed)) {
      return;
    }
    lock_slow();
  }
  void unlock() { state_.fetch_and(~kWriter, std::memory_order_release); }

private:
  static constexpr uintptr_t kWriter = 1;
  static constexpr uintptr_t kWriterWaiting = 2;
  static constexpr uintptr_t kReader = 4;

  void lock_shared_slow();
  void lock_slow();

  std::atomic<uintptr_t> state_{0};
};

namespace lock_free_detail {

using HashOfEntry = uint64_t (*)(const void *entry);

// A slot holds an entry pointer (0 = empty) with the low 16 bits of the entry's hash in its
// top 16 bits, which user-space pointers leave free. Probes compare the tag before touching an
// entry, and growth places entries by their tag without reading them (up to 65,536 slots).
using Slot = std::atomic<uintptr_t>;
inline constexpr unsigned kTagShift = 48;
inline constexpr uintptr_t kPointerMask = (uintptr_t{1} << kTagShift) - 1;
inline uintptr_t tag_of_hash(uint64_t hash) { return static_cast<uintptr_t>(hash & 0xFFFF); }
inline uintptr_t make_slot(const void *entry, uint64_t hash) {
  return reinterpret_cast<uintptr_t>(entry) | tag_of_hash(hash) << kTagShift;
}
inline void *entry_of(uintptr_t slot) { return reinterpret_cast<void *>(slot & kPointerMask); }
inline bool tag_matches(uintptr_t slot, uint64_t hash) {
  return (slot >> kTagShift) == tag_of_hash(hash);
}
// Fatal: an entry whose address does not fit under the tag.
[[noreturn]] void untaggable_pointer();

// The slot array of one table: `capacity` slots that follow this header in memory, and the
// number of filled slots.
// PERFORMANCE: the capacity (read by every lookup), the count (written by every insertion)
// and the slots each start a cache line, so insertions do not evict what readers need.
struct FixedCapTable {
  size_t capacity;
  alignas(64) std::atomic<size_t> count;

  Slot *slots() { return reinterpret_cast<Slot *>(this + 1); }
  const Slot *slots() const { return reinterpret_cast<const Slot *>(this + 1); }
  // The entry in slot i, or null (for tests and reports).
  void *entry_at(size_t i) const { return entry_of(slots()[i].load(std::memory_order_acquire)); }
};

// One generation of a shard's table and the generation it replaced (null for the first).
struct CurrentTable {
  CurrentTable *previous;
  FixedCapTable table;

  // A table of exactly `capacity` empty slots. Fatal when the capacity is not a power of two.
  static CurrentTable *with_capacity(size_t capacity, CurrentTable *previous);
  // Frees this table and every one it replaced (slot arrays only, never entries).
  static void free_chain(CurrentTable *table);
};

} // namespace lock_free_detail

// One shard: its lock and its current table (null until the first insertion).
// PERFORMANCE: the lock word and the table pointer sit on cache lines of their own, so
// inserters taking the lock (of this shard or a neighbouring one) do not slow down the
// lock-free readers of the table pointer.
struct alignas(64) LockFreeRawTable {
  RawRwLock lock;
  alignas(64) std::atomic<lock_free_detail::CurrentTable *> current{nullptr};

  // Under the exclusive lock: gives the shard its first table of 16 slots, or doubles its
  // current table when that is at least half full (placing each entry at its stored hash with
  // linear probing); otherwise (another thread grew it already) changes nothing. The caller
  // must not hold the lock.
  static void resize_if_needed(LockFreeRawTable &shard, lock_free_detail::HashOfEntry hash_of);
};

// The default way to read an entry's stored hash: its `hash` field.
struct EntryHashField {
  template <typename E> uint64_t operator()(const E &entry) const { return entry.hash; }
};

template <typename E, typename HashOf = EntryHashField> class ShardedLockFreeRawTable {
  using CurrentTable = lock_free_detail::CurrentTable;
  using Slot = lock_free_detail::Slot;

public:
  static constexpr size_t kShards = 64;

  constexpr ShardedLockFreeRawTable() = default;
  ShardedLockFreeRawTable(const ShardedLockFreeRawTable &) = delete;
  ShardedLockFreeRawTable &operator=(const ShardedLockFreeRawTable &) = delete;
  // Destroys every entry once (from each shard's newest table) and frees every table.
  ~ShardedLockFreeRawTable() { clear(); }

  static size_t shard_of(uint64_t hash) { return static_cast<size_t>(hash >> 58); }

  struct InsertResult {
    // The entry now in the table for the key: the new one, or the equal one already there.
    E *entry;
    // The new entry, handed back unstored, when an equal one was already present.
    std::unique_ptr<E> rejected;
  };

  // Stores `entry` unless an entry for which eq(stored) is true is found on its probe path.
  // `hash` must be the entry's stored hash. After releasing the shard's lock, grows the shard
  // when the table it probed is at least half full (also when nothing was added).
  template <typename Eq> InsertResult insert(uint64_t hash, std::unique_ptr<E> entry, Eq &&eq) {
    LockFreeRawTable &shard = shards_[shard_of(hash)];
    for (;;) {
      shard.lock.lock_shared();
      CurrentTable *current = shard.current.load(std::memory_order_acquire);
      if (current == nullptr) {
        shard.lock.unlock_shared();
        LockFreeRawTable::resize_if_needed(shard, &hash_of);
        continue;
      }
      auto &table = current->table;
      const size_t mask = table.capacity - 1;
      size_t i = static_cast<size_t>(hash) & mask;
      const uintptr_t mine = lock_free_detail::make_slot(entry.get(), hash);
      if (lock_free_detail::entry_of(mine) != entry.get()) lock_free_detail::untaggable_pointer();
      for (size_t probed = 0; probed < table.capacity; ++probed, i = (i + 1) & mask) {
        uintptr_t stored = table.slots()[i].load(std::memory_order_acquire);
        if (stored == 0) {
          if (table.slots()[i].compare_exchange_strong(stored, mine, std::memory_order_acq_rel,
                                                       std::memory_order_acquire)) {
            table.count.fetch_add(1, std::memory_order_relaxed);
            E *placed = entry.release();
            finish_insert(shard, table);
            return InsertResult{placed, nullptr};
          }
          // Another inserter filled this slot just now; its entry is examined below.
        }
        // Equal keys have equal hashes, so a different tag rules the entry out.
        if (!lock_free_detail::tag_matches(stored, hash)) continue;
        E *other = static_cast<E *>(lock_free_detail::entry_of(stored));
        if (eq(*other)) {
          finish_insert(shard, table);
          return InsertResult{other, std::move(entry)};
        }
      }
      // Every slot probed without an empty one or a match: grow and start again.
      shard.lock.unlock_shared();
      LockFreeRawTable::resize_if_needed(shard, &hash_of);
    }
  }

  // The stored entry for which eq(entry) is true, or null; takes no lock.
  template <typename Eq> E *lookup(uint64_t hash, Eq &&eq) const {
    const LockFreeRawTable &shard = shards_[shard_of(hash)];
    CurrentTable *current = shard.current.load(std::memory_order_acquire);
    if (current == nullptr) return nullptr;
    const auto &table = current->table;
    const size_t mask = table.capacity - 1;
    size_t i = static_cast<size_t>(hash) & mask;
    for (size_t probed = 0; probed < table.capacity; ++probed, i = (i + 1) & mask) {
      uintptr_t stored = table.slots()[i].load(std::memory_order_acquire);
      if (stored == 0) return nullptr;
      if (!lock_free_detail::tag_matches(stored, hash)) continue;
      E *entry = static_cast<E *>(lock_free_detail::entry_of(stored));
      if (eq(*entry)) return entry;
    }
    return nullptr;
  }

  // Calls f(entry) for every stored entry once: shards 0 to 63, each shard's current table in
  // slot order. Takes no lock; entries stored meanwhile may or may not be seen.
  template <typename F> void for_each(F &&f) const {
    for (const LockFreeRawTable &shard : shards_) {
      CurrentTable *current = shard.current.load(std::memory_order_acquire);
      if (current == nullptr) continue;
      for (size_t i = 0; i < current->table.capacity; ++i) {
        void *stored = current->table.entry_at(i);
        if (stored != nullptr) f(*static_cast<E *>(stored));
      }
    }
  }

  // Takes every entry out as an owned pointer (in iteration order) and frees every table,
  // leaving the table empty. Needs exclusive access.
  std::vector<std::unique_ptr<E>> into_entries() {
    std::vector<std::unique_ptr<E>> out;
    for (LockFreeRawTable &shard : shards_) {
      CurrentTable *current = shard.current.exchange(nullptr, std::memory_order_acq_rel);
      if (current == nullptr) continue;
      for (size_t i = 0; i < current->table.capacity; ++i) {
        void *stored = current->table.entry_at(i);
        if (stored != nullptr) out.emplace_back(static_cast<E *>(stored));
      }
      CurrentTable::free_chain(current);
    }
    return out;
  }

  // The number of stored entries (exact when no insertion runs).
  size_t len() const {
    size_t n = 0;
    for (const LockFreeRawTable &shard : shards_) {
      CurrentTable *current = shard.current.load(std::memory_order_acquire);
      if (current != nullptr) n += current->table.count.load(std::memory_order_relaxed);
    }
    return n;
  }

  // The shard's current table (null before its first insertion), for tests and reports.
  const lock_free_detail::FixedCapTable *shard_table(size_t shard) const {
    CurrentTable *current = shards_[shard].current.load(std::memory_order_acquire);
    return current == nullptr ? nullptr : &current->table;
  }
  LockFreeRawTable &shard(size_t index) { return shards_[index]; }
  static uint64_t hash_of(const void *entry) { return HashOf{}(*static_cast<const E *>(entry)); }

private:
  void finish_insert(LockFreeRawTable &shard, const lock_free_detail::FixedCapTable &table) {
    shard.lock.unlock_shared();
    if (table.count.load(std::memory_order_relaxed) >= table.capacity / 2) {
      LockFreeRawTable::resize_if_needed(shard, &hash_of);
    }
  }

  void clear() {
    for (LockFreeRawTable &shard : shards_) {
      CurrentTable *current = shard.current.load(std::memory_order_relaxed);
      if (current == nullptr) continue;
      for (size_t i = 0; i < current->table.capacity; ++i) {
        delete static_cast<E *>(current->table.entry_at(i));
      }
      CurrentTable::free_chain(current);
      shard.current.store(nullptr, std::memory_order_relaxed);
    }
  }

  LockFreeRawTable shards_[kShards];
};

} // namespace torvane
