/*
 * Checks the sharded table and its lock by building hashes whose top bits pick the shard and whose
 * low bits pick the home slot, so the tests can predict where an entry lands and when a shard
 * doubles. Most tests go through two helpers that insert and look up by key, then inspect the
 * shard's current table directly. Later tests cover entry ownership, racing inserters, readers
 * running during growth, and the lock alone. The live-entry counter is shared by all tests here,
 * so a test that reads it relies on earlier tables having released their entries.
 */
#include "ordered_containers/lock_free_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace torvane {
namespace {

// Counts constructions minus destructions in `live`, which is atomic because several threads
// create and destroy entries at once.
struct TestEntry {
  static inline std::atomic<int> live{0};
  uint64_t hash;
  int key;
  TestEntry(uint64_t h, int k) : hash(h), key(k) { ++live; }
  ~TestEntry() { --live; }
};

using Table = ShardedLockFreeRawTable<TestEntry>;

// A hash in shard `shard` whose low bits are `low`.
constexpr uint64_t hash_in(uint64_t shard, uint64_t low) { return shard << 58 | low; }

// Inserts with a freshly allocated entry and checks whether the table kept it. Equality looks at
// the key alone, so different keys may share one hash and still be stored separately.
TestEntry *insert(Table &t, uint64_t hash, int key, bool expect_new = true) {
  auto result = t.insert(hash, std::make_unique<TestEntry>(hash, key),
                         [key](const TestEntry &stored) { return stored.key == key; });
  EXPECT_EQ(result.rejected == nullptr, expect_new) << key;
  return result.entry;
}

TestEntry *find(const Table &t, uint64_t hash, int key) {
  return t.lookup(hash, [key](const TestEntry &stored) { return stored.key == key; });
}

TEST(ShardedLockFreeRawTable, FirstInsertCreatesSixteenSlots) {
  Table t;
  // A lookup in an untouched shard returns null at the missing table pointer and creates nothing,
  // which is why the shard still has no table on the next line.
  EXPECT_EQ(find(t, hash_in(3, 1), 1), nullptr);
  EXPECT_EQ(t.shard_table(3), nullptr);
  TestEntry *e = insert(t, hash_in(3, 1), 1);
  ASSERT_NE(t.shard_table(3), nullptr);
  EXPECT_EQ(t.shard_table(3)->capacity, 16u);
  EXPECT_EQ(t.shard_table(3)->count.load(), 1u);
  EXPECT_EQ(find(t, hash_in(3, 1), 1), e);
  EXPECT_EQ(t.shard_table(4), nullptr);

  // A present key: the stored entry comes back, the new one is handed back, count unchanged.
  auto again = t.insert(hash_in(3, 1), std::make_unique<TestEntry>(hash_in(3, 1), 1),
                        [](const TestEntry &stored) { return stored.key == 1; });
  EXPECT_EQ(again.entry, e);
  ASSERT_NE(again.rejected, nullptr);
  EXPECT_EQ(again.rejected->key, 1);
  EXPECT_EQ(t.shard_table(3)->count.load(), 1u);
}

TEST(ShardedLockFreeRawTable, GrowsAtHalfLoadKeepingEntriesInPlace) {
  Table t;
  std::vector<TestEntry *> stored;
  for (int k = 0; k < 7; ++k) stored.push_back(insert(t, hash_in(9, k * 5), k));
  EXPECT_EQ(t.shard_table(9)->capacity, 16u);
  stored.push_back(insert(t, hash_in(9, 7 * 5), 7)); // count reaches 8 = half of 16
  EXPECT_EQ(t.shard_table(9)->capacity, 32u);
  EXPECT_EQ(t.shard_table(9)->count.load(), 8u);
  // Comparing addresses, not just keys, shows that growth moves slots but leaves the entries where
  // they are.
  for (int k = 0; k < 8; ++k) EXPECT_EQ(find(t, hash_in(9, k * 5), k), stored[k]) << k;
  // Eight more bring the count to 16, half of 32, so the last of them doubles the shard to 64.
  for (int k = 8; k < 16; ++k) stored.push_back(insert(t, hash_in(9, k * 5), k));
  EXPECT_EQ(t.shard_table(9)->capacity, 64u);
  for (int k = 0; k < 16; ++k) EXPECT_EQ(find(t, hash_in(9, k * 5), k), stored[k]) << k;
  EXPECT_EQ(t.len(), 16u);
}

TEST(ShardedLockFreeRawTable, GrowsPastTheSlotCountItsTagsCanPlace) {
  // Slots carry 16 bits of each hash; beyond 65,536 slots growth reads the entries' hashes.
  Table t;
  constexpr int kCount = 40'000;
  // The low 16 bits are k and bit 16 repeats k's lowest bit, so with 131,072 slots an even k has
  // home slot k and an odd k has k + 65,536. The tag alone cannot tell these halves apart. Entry
  // 32,768 fills half of 65,536 slots and triggers that growth; 40,000 stays below the next
  // threshold of 65,536.
  for (int k = 0; k < kCount; ++k) insert(t, hash_in(13, uint64_t(k) * 0x10001), k);
  EXPECT_EQ(t.shard_table(13)->capacity, 131072u);
  for (int k = 0; k < kCount; ++k) {
    ASSERT_NE(find(t, hash_in(13, uint64_t(k) * 0x10001), k), nullptr) << k;
  }
  // Key 5 lives at slot 65,541, so slot 5 is empty and this probe stops at once.
  EXPECT_EQ(find(t, hash_in(13, 5), kCount), nullptr);
}

TEST(ShardedLockFreeRawTable, ShardsAndProbing) {
  Table t;
  // Same low bits, different top bits: two shards.
  insert(t, hash_in(0, 5), 1);
  insert(t, hash_in(1, 5), 2);
  EXPECT_EQ(t.shard_table(0)->count.load(), 1u);
  EXPECT_EQ(t.shard_table(1)->count.load(), 1u);
  // Same shard and low bits: consecutive slots from the home slot.
  insert(t, hash_in(0, 5), 3);
  insert(t, hash_in(0, 5), 4);
  const auto *table = t.shard_table(0);
  EXPECT_EQ(static_cast<TestEntry *>(table->entry_at(5))->key, 1);
  EXPECT_EQ(static_cast<TestEntry *>(table->entry_at(6))->key, 3);
  EXPECT_EQ(static_cast<TestEntry *>(table->entry_at(7))->key, 4);
  // Probing wraps from the last slot to slot 0.
  insert(t, hash_in(2, 15), 5);
  insert(t, hash_in(2, 15), 6);
  EXPECT_EQ(static_cast<TestEntry *>(t.shard_table(2)->entry_at(0))->key, 6);
  EXPECT_NE(find(t, hash_in(2, 15), 6), nullptr);

  // Iteration: shard 0 before shard 1 before shard 2, slots in order.
  std::vector<int> keys;
  t.for_each([&](const TestEntry &e) { keys.push_back(e.key); });
  // Key 6 precedes key 5 because it wrapped to slot 0 while key 5 holds slot 15.
  EXPECT_EQ(keys, (std::vector<int>{1, 3, 4, 2, 6, 5}));

  Table empty;
  int visited = 0;
  empty.for_each([&](const TestEntry &) { ++visited; });
  EXPECT_EQ(visited, 0);
}

TEST(ShardedLockFreeRawTable, ResizeIfNeededRepeatsItsTest) {
  Table t;
  for (int k = 0; k < 3; ++k) insert(t, hash_in(5, k), k);
  LockFreeRawTable::resize_if_needed(t.shard(5), &Table::hash_of);
  EXPECT_EQ(t.shard_table(5)->capacity, 16u); // under half: nothing
  // Exactly half full without the inserter's own growth: two calls double once.
  auto &slots = *t.shard(5).current.load();
  for (int k = 3; k < 8; ++k) {
    auto *entry = new TestEntry(hash_in(5, 8 + k), k);
    // Writing slots 11 to 15 directly skips the growth check at the end of a normal insertion. The
    // count must be raised by hand to match, here from 3 to 8, and the table now owns the entry.
    slots.table.slots()[8 + k].store(lock_free_detail::make_slot(entry, entry->hash));
    slots.table.count.fetch_add(1);
  }
  LockFreeRawTable::resize_if_needed(t.shard(5), &Table::hash_of);
  // The second call finds 8 entries in 32 slots, below the threshold of 16, and does nothing.
  LockFreeRawTable::resize_if_needed(t.shard(5), &Table::hash_of);
  EXPECT_EQ(t.shard_table(5)->capacity, 32u);
  for (int k = 0; k < 8; ++k) EXPECT_NE(find(t, hash_in(5, k < 3 ? k : 8 + k), k), nullptr) << k;
}

TEST(ShardedLockFreeRawTable, EntriesAreOwned) {
  // Starts from a known zero, since the counter is static and outlives each test.
  TestEntry::live = 0;
  {
    Table t;
    for (int k = 0; k < 100; ++k) insert(t, hash_in(k % 3, k), k);
    EXPECT_EQ(TestEntry::live.load(), 100);
  }
  // Replaced tables still point to the same entries, so the destructor must delete through the
  // newest table only; otherwise entries would be freed twice.
  EXPECT_EQ(TestEntry::live.load(), 0);

  Table t;
  for (int k = 0; k < 20; ++k) insert(t, hash_in(k % 2, k), k);
  auto entries = t.into_entries();
  EXPECT_EQ(entries.size(), 20u);
  EXPECT_EQ(t.len(), 0u);
  EXPECT_EQ(find(t, hash_in(0, 0), 0), nullptr);
  // The vector is now the sole owner. The table's own destructor later finds null shard pointers
  // and deletes nothing.
  entries.clear();
  EXPECT_EQ(TestEntry::live.load(), 0);
}

TEST(ShardedLockFreeRawTable, ConcurrentInsertsOfOneKeyLeaveOneEntry) {
  for (int round = 0; round < 20; ++round) {
    // A new table each round makes the threads race to create the shard's first table as well as
    // to claim the slot.
    Table t;
    constexpr int kThreads = 16;
    std::vector<TestEntry *> got(kThreads);
    // Uses char because `std::vector<bool>` packs elements into shared words, and threads writing
    // neighbouring elements would then race.
    std::vector<char> rejected(kThreads);
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&, i] {
        while (!go.load()) {
        }
        auto result = t.insert(hash_in(7, 3), std::make_unique<TestEntry>(hash_in(7, 3), 42),
                               [](const TestEntry &e) { return e.key == 42; });
        got[i] = result.entry;
        rejected[i] = result.rejected != nullptr;
      });
    }
    go = true;
    for (auto &th : threads) th.join();
    EXPECT_EQ(t.len(), 1u);
    int kept = 0;
    for (int i = 0; i < kThreads; ++i) {
      EXPECT_EQ(got[i], got[0]);
      kept += rejected[i] ? 0 : 1;
    }
    EXPECT_EQ(kept, 1);
  }
}

TEST(ShardedLockFreeRawTable, ReadersKeepFindingEntriesWhileAShardGrows) {
  Table t;
  constexpr int kFirst = 7; // under half of the first 16 slots
  std::vector<TestEntry *> early;
  for (int k = 0; k < kFirst; ++k) early.push_back(insert(t, hash_in(11, k * 3), k));
  std::atomic<bool> done{false};
  std::atomic<int> misses{0};
  std::atomic<long> reads{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 4; ++r) {
    readers.emplace_back([&] {
      while (!done.load(std::memory_order_acquire)) {
        for (int k = 0; k < kFirst; ++k) {
          // A changed address counts as a miss too, so this covers both lost and relocated
          // entries.
          if (find(t, hash_in(11, k * 3), k) != early[k]) misses.fetch_add(1);
        }
        reads.fetch_add(kFirst);
      }
    });
  }
  // The writers wait for a first read: on a loaded machine they could otherwise finish
  // before any reader ran.
  while (reads.load() == 0) std::this_thread::yield();
  // Many growths of the same shard while the readers read.
  std::vector<std::thread> writers;
  for (int w = 0; w < 4; ++w) {
    writers.emplace_back([&, w] {
      // Starting at 7 + w and stepping by 4 gives the writers disjoint keys that together cover 7
      // to 3,999, so each insertion must report a new entry.
      for (int k = kFirst + w; k < 4000; k += 4) insert(t, hash_in(11, k * 3), k);
    });
  }
  for (auto &th : writers) th.join();
  // Set only after the writers have joined, so the readers keep probing through the last growth.
  done = true;
  for (auto &th : readers) th.join();
  EXPECT_EQ(misses.load(), 0);
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(t.len(), 4000u);
  // Entry 2,048 half fills 4,096 slots and forces 8,192, whose own threshold of 4,096 is never
  // reached.
  EXPECT_GE(t.shard_table(11)->capacity, 8192u);
  for (int k = 0; k < 4000; ++k) ASSERT_NE(find(t, hash_in(11, k * 3), k), nullptr) << k;
}

TEST(LockFreeRawTableDeath, CapacityMustBeAPowerOfTwo) {
  using lock_free_detail::CurrentTable;
  EXPECT_DEATH(CurrentTable::with_capacity(0, nullptr),
               "assertion failed: cap.is_power_of_two\\(\\)");
  // Probing masks with capacity - 1: for 12 that is binary 1011, which could never yield slots 4
  // to 7. A capacity of 1 is a power of two and is accepted below.
  EXPECT_DEATH(CurrentTable::with_capacity(12, nullptr),
               "assertion failed: cap.is_power_of_two\\(\\)");
  CurrentTable::free_chain(CurrentTable::with_capacity(1, nullptr));
}

TEST(RawRwLock, ExcludesWritersFromReaders) {
  RawRwLock lock;
  // Deliberately not atomic: only the lock keeps the four writers' 20,000 increments each from
  // overwriting one another. `torn` is atomic because readers hold the lock together.
  long counter = 0;
  std::atomic<bool> torn{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      for (int n = 0; n < 20000; ++n) {
        lock.lock();
        long before = counter;
        counter = before + 1;
        lock.unlock();
      }
    });
    threads.emplace_back([&] {
      for (int n = 0; n < 20000; ++n) {
        lock.lock_shared();
        long a = counter;
        long b = counter;
        if (a != b) torn = true;
        lock.unlock_shared();
      }
    });
  }
  for (auto &th : threads) th.join();
  EXPECT_EQ(counter, 80000);
  EXPECT_FALSE(torn.load());
}

} // namespace
} // namespace torvane
