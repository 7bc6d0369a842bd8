// The out-of-line parts of the sharded lock-free table: the lock's waiting paths, table
// creation and the growth of one shard.

#include "ordered_containers/lock_free_table.h"

#include "util/check.h"

#include <new>
#include <thread>

namespace torvane {

namespace {

// Spin briefly, then give the processor away: locks here are held for a probe or one growth.
class Backoff {
public:
  void wait() {
    if (spins_ < 64) {
      ++spins_;
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
      return;
    }
    std::this_thread::yield();
  }

private:
  int spins_ = 0;
};

} // namespace

void RawRwLock::lock_shared_slow() {
  Backoff backoff;
  for (;;) {
    uintptr_t s = state_.load(std::memory_order_relaxed);
    if ((s & (kWriter | kWriterWaiting)) == 0 &&
        state_.compare_exchange_weak(s, s + kReader, std::memory_order_acquire,
                                     std::memory_order_relaxed)) {
      return;
    }
    backoff.wait();
  }
}

void RawRwLock::lock_slow() {
  Backoff backoff;
  for (;;) {
    uintptr_t s = state_.load(std::memory_order_relaxed);
    if ((s & ~kWriterWaiting) == 0) {
      // No reader and no writer: take it (clearing our waiting mark).
      if (state_.compare_exchange_weak(s, kWriter, std::memory_order_acquire,
                                       std::memory_order_relaxed)) {
        return;
      }
      continue;
    }
    if ((s & kWriterWaiting) == 0) {
      // Hold off new readers so that the readers present drain.
      state_.compare_exchange_weak(s, s | kWriterWaiting, std::memory_order_relaxed,
                                   std::memory_order_relaxed);
    }
    backoff.wait();
  }
}

namespace lock_free_detail {

void untaggable_pointer() {
  TORVANE_FATAL("internal error: an entry address does not fit in 48 bits");
}

CurrentTable *CurrentTable::with_capacity(size_t capacity, CurrentTable *previous) {
  if (capacity == 0 || (capacity & (capacity - 1)) != 0) {
    TORVANE_FATAL("assertion failed: cap.is_power_of_two()");
  }
  if (capacity > (SIZE_MAX - sizeof(CurrentTable)) / sizeof(Slot)) {
    TORVANE_FATAL("capacity overflow");
  }
  void *memory =
      ::operator new(sizeof(CurrentTable) + capacity * sizeof(Slot), std::align_val_t(64));
  auto *table = static_cast<CurrentTable *>(memory);
  ::new (table) CurrentTable{previous, {capacity, 0}};
  Slot *slots = table->table.slots();
  for (size_t i = 0; i < capacity; ++i) ::new (&slots[i]) Slot(0);
  return table;
}

void CurrentTable::free_chain(CurrentTable *table) {
  while (table != nullptr) {
    CurrentTable *previous = table->previous;
    ::operator delete(static_cast<void *>(table), std::align_val_t(64));
    table = previous;
  }
}

} // namespace lock_free_detail

void LockFreeRawTable::resize_if_needed(LockFreeRawTable &shard,
                                        lock_free_detail::HashOfEntry hash_of) {
  using lock_free_detail::CurrentTable;
  shard.lock.lock();
  CurrentTable *current = shard.current.load(std::memory_order_relaxed);
  if (current == nullptr) {
    shard.current.store(CurrentTable::with_capacity(16, nullptr), std::memory_order_release);
    shard.lock.unlock();
    return;
  }
  auto &old = current->table;
  // The test is repeated here: another thread may have grown the table meanwhile.
  if (old.count.load(std::memory_order_relaxed) < old.capacity / 2) {
    shard.lock.unlock();
    return;
  }
  if (old.capacity > (SIZE_MAX >> 1)) TORVANE_FATAL("capacity overflow");
  size_t capacity = old.capacity * 2;
  CurrentTable *grown = CurrentTable::with_capacity(capacity, current);
  auto *slots = grown->table.slots();
  const size_t mask = capacity - 1;
  size_t placed = 0;
  for (size_t i = 0; i < old.capacity; ++i) {
    uintptr_t slot = old.slots()[i].load(std::memory_order_acquire);
    if (slot == 0) continue;
    // The tag holds the hash's low 16 bits: enough to place the entry without reading it
    // while the table has at most 65,536 slots.
    size_t home = capacity <= (size_t{1} << 16)
                      ? static_cast<size_t>(slot >> lock_free_detail::kTagShift)
                      : static_cast<size_t>(hash_of(lock_free_detail::entry_of(slot)));
    size_t at = home & mask;
    // Nobody sees the new array yet, so plain stores suffice.
    while (slots[at].load(std::memory_order_relaxed) != 0) at = (at + 1) & mask;
    slots[at].store(slot, std::memory_order_relaxed);
    ++placed;
  }
  grown->table.count.store(placed, std::memory_order_relaxed);
  shard.current.store(grown, std::memory_order_release);
  shard.lock.unlock();
}

} // namespace torvane
