// The room the call-graph records of one module report take: a module's graphs are built,
// written and dropped within its report, and allocating and freeing their hundreds of
// thousands of small lists and keys one by one cost more than building them. While a report
// holds a `RecordArena`, the records' containers (through `RecordAllocator`) take their room
// from it, by bumping a pointer (a `py::Arena`), and freeing it does nothing; the arena's blocks
// go at once when the report ends. Without an arena (a test building graphs, say) they use the
// heap.
//
// Every block starts with a word that says where it came from, so a list made on the heap and
// dropped while an arena is held (or the other way round) is freed the right way. A record the
// run keeps past the report (a constructor's callees in `RunMembers`) is copied while a
// `HeapRecords` is held, which sends its allocations to the heap.

#pragma once

#include "python_parser/arena.h"

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace torvane::corvik {

class RecordArena {
public:
  // The thread's records go here until it is destroyed; an arena held already (a report that
  // another module's report started on the same thread) is taken up again then.
  RecordArena();
  ~RecordArena();
  RecordArena(const RecordArena &) = delete;
  RecordArena &operator=(const RecordArena &) = delete;

  // `bytes` of room, aligned for any record, from the thread's arena or else the heap.
  static void *allocate(size_t bytes);
  static void deallocate(void *p, size_t bytes) noexcept;
  // Whether a block `allocate` gave came from an arena.
  static bool from_arena(const void *p);

private:
  RecordArena *previous_;
  py::Arena room_;
};

// While held, the thread's records are allocated from the heap, for those the run keeps.
class HeapRecords {
public:
  HeapRecords();
  ~HeapRecords();
  HeapRecords(const HeapRecords &) = delete;
  HeapRecords &operator=(const HeapRecords &) = delete;

private:
  RecordArena *suspended_;
};

template <class T> struct RecordAllocator {
  using value_type = T;
  // A block starts one word after its header word.
  static_assert(alignof(T) <= 8, "records are aligned to a word");

  RecordAllocator() = default;
  template <class U> RecordAllocator(const RecordAllocator<U> &) noexcept {}
  T *allocate(size_t n) { return static_cast<T *>(RecordArena::allocate(n * sizeof(T))); }
  void deallocate(T *p, size_t n) noexcept { RecordArena::deallocate(p, n * sizeof(T)); }
  template <class U> friend bool operator==(RecordAllocator, RecordAllocator<U>) { return true; }
};

template <class T> using RecordVector = std::vector<T, RecordAllocator<T>>;
using RecordString = std::basic_string<char, std::char_traits<char>, RecordAllocator<char>>;
template <class K, class V>
using RecordMap = std::map<K, V, std::less<K>, RecordAllocator<std::pair<const K, V>>>;

} // namespace torvane::corvik
