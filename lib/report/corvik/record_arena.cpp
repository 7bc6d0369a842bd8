// The arena of a module report's call-graph records.

#include "lib/report/corvik/record_arena.h"

#include <cstdint>
#include <cstring>
#include <new>

namespace torvane::corvik {

namespace {

thread_local RecordArena *current_arena = nullptr;

// The word before each block, and what it says.
constexpr size_t kHeader = sizeof(uint64_t);
constexpr uint64_t kFromHeap = 0;
constexpr uint64_t kFromArena = 1;

} // namespace

RecordArena::RecordArena() : previous_(current_arena) { current_arena = this; }

RecordArena::~RecordArena() { current_arena = previous_; }

void *RecordArena::allocate(size_t bytes) {
  std::byte *start;
  uint64_t from;
  if (RecordArena *arena = current_arena) {
    start = static_cast<std::byte *>(arena->room_.allocate(kHeader + bytes, kHeader));
    from = kFromArena;
  } else {
    start = static_cast<std::byte *>(::operator new(kHeader + bytes));
    from = kFromHeap;
  }
  std::memcpy(start, &from, sizeof from);
  return start + kHeader;
}

void RecordArena::deallocate(void *p, size_t bytes) noexcept {
  std::byte *start = static_cast<std::byte *>(p) - kHeader;
  uint64_t from;
  std::memcpy(&from, start, sizeof from);
  // Arena room goes with its arena. Sized release where the compiler offers it (clang 14 does
  // not by default).
  if (from != kFromHeap) return;
#if defined(__cpp_sized_deallocation)
  ::operator delete(start, kHeader + bytes);
#else
  (void)bytes;
  ::operator delete(start);
#endif
}

bool RecordArena::from_arena(const void *p) {
  uint64_t from;
  std::memcpy(&from, static_cast<const std::byte *>(p) - kHeader, sizeof from);
  return from == kFromArena;
}

HeapRecords::HeapRecords() : suspended_(current_arena) { current_arena = nullptr; }

HeapRecords::~HeapRecords() { current_arena = suspended_; }

} // namespace torvane::corvik
