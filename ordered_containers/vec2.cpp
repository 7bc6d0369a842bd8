// The parts of Vec2 that do not depend on the element types: the layout rule, growth of
// byte-movable storage, and the block allocation.

#include "ordered_containers/vec2.h"

#include "util/check.h"

namespace torvane::vec2_detail {

namespace {
bool uses_aligned_new(size_t align) { return align > __STDCPP_DEFAULT_NEW_ALIGNMENT__; }
} // namespace

void layout_failed(size_t cap) {
  TORVANE_FATAL("Vec2Layout failed with {} when allocating capacity of {}", "LayoutError", cap);
}

void capacity_overflow() { TORVANE_FATAL("capacity overflow"); }

// PERFORMANCE: every block is followed by read slack that belongs to no slot, so the map's
// scan may read its hashes in whole groups past the length (the extra lanes are masked off).
// The layout and its limit are those of the slots alone.
static size_t physical_size(const Layout &layout) {
  return layout.size + read_slack(layout.capacity);
}

namespace {

// PERFORMANCE: most storages are small and short-lived (a map of a few entries made for one
// call or one scope), so a thread keeps a few freed small blocks per size and hands them out
// again before asking the allocator. The lists are bounded, so at most 1 MB per thread waits
// in them, and a thread gives its lists back when it ends.
constexpr size_t kClassBytes = 16;
constexpr size_t kClasses = 64; // blocks of up to 1 KB
constexpr uint32_t kKeepPerClass = 32;

struct FreeBlock {
  FreeBlock *next;
};

struct BlockCache {
  FreeBlock *heads[kClasses + 1];
  // Blocks each list may still take. All zero until the thread's first release sets them up
  // (so that the thread gives its lists back at exit) and again once they were given back:
  // a zero sends the release to the allocator.
  uint32_t room[kClasses + 1];
  bool set_up;
  bool closed;
};

constinit thread_local BlockCache t_blocks{};

// Sized release where the compiler offers it (clang 14 does not by default).
void delete_plain(void *block, size_t bytes) {
#if defined(__cpp_sized_deallocation)
  ::operator delete(block, bytes);
#else
  (void)bytes;
  ::operator delete(block);
#endif
}

void drain_blocks() {
  t_blocks.closed = true;
  for (size_t c = 1; c <= kClasses; ++c) {
    t_blocks.room[c] = 0;
    while (FreeBlock *block = t_blocks.heads[c]) {
      t_blocks.heads[c] = block->next;
      delete_plain(block, c * kClassBytes);
    }
  }
}

struct BlockDrain {
  ~BlockDrain() { drain_blocks(); }
};
thread_local BlockDrain t_block_drain;

size_t size_class(size_t bytes) { return (bytes + kClassBytes - 1) / kClassBytes; }

void push_block(std::byte *block, size_t c) {
  auto *free_block = reinterpret_cast<FreeBlock *>(block);
  free_block->next = t_blocks.heads[c];
  t_blocks.heads[c] = free_block;
  --t_blocks.room[c];
}

// A release of a small block whose list has no room: a full list, a thread whose lists are
// not set up yet, or one that has given them back.
[[gnu::noinline]] void release_small_slow(std::byte *block, size_t c) {
  if (!t_blocks.set_up && !t_blocks.closed) {
    // Touching the object makes the thread run its destructor at exit.
    static_cast<void>(&t_block_drain);
    t_blocks.set_up = true;
    for (size_t k = 1; k <= kClasses; ++k) t_blocks.room[k] = kKeepPerClass;
    push_block(block, c);
    return;
  }
  delete_plain(block, c * kClassBytes);
}

} // namespace

std::byte *allocate(const Layout &layout) {
  const size_t bytes = physical_size(layout);
  if (uses_aligned_new(layout.align)) {
    return static_cast<std::byte *>(::operator new(bytes, std::align_val_t(layout.align)));
  }
  if (bytes <= kClasses * kClassBytes) {
    const size_t c = size_class(bytes);
    if (FreeBlock *block = t_blocks.heads[c]) {
      t_blocks.heads[c] = block->next;
      ++t_blocks.room[c];
      return reinterpret_cast<std::byte *>(block);
    }
    // Allocated at the full size of its class, so that any request of the class may reuse it.
    return static_cast<std::byte *>(::operator new(c *kClassBytes));
  }
  return static_cast<std::byte *>(::operator new(bytes));
}

void release(std::byte *block, size_t bytes, size_t align) {
  if (!uses_aligned_new(align) && bytes <= kClasses * kClassBytes) {
    const size_t c = size_class(bytes);
    if (t_blocks.room[c] == 0) [[unlikely]] {
      release_small_slow(block, c);
      return;
    }
    push_block(block, c);
    return;
  }
  if (!uses_aligned_new(align)) {
    delete_plain(block, bytes);
    return;
  }
#if defined(__cpp_sized_deallocation)
  ::operator delete(block, bytes, std::align_val_t(align));
#else
  ::operator delete(block, std::align_val_t(align));
#endif
}

namespace {

// The first block of a storage: nothing to copy or free.
[[gnu::noinline]] std::byte *first_block(const Layout &layout) {
  return allocate(layout) + layout.boundary_offset;
}

// A larger block for a storage that has one: its elements and B values copied over, the old
// block freed.
[[gnu::noinline]] std::byte *moved_block(std::byte *boundary, size_t len, size_t old_cap,
                                         const Layout &layout, const ElemInfo &info) {
  const size_t new_cap = layout.capacity;
  std::byte *new_boundary = allocate(layout) + layout.boundary_offset;
  if (len > 0) {
    std::memcpy(new_boundary - new_cap * info.a_size, boundary - old_cap * info.a_size,
                len * info.a_size);
    std::memcpy(new_boundary, boundary, len * info.b_size);
  }
  free_block(boundary, old_cap, info);
  return new_boundary;
}

} // namespace

std::byte *grow_bytes(std::byte *boundary, size_t len, size_t old_cap, const Layout &layout,
                      const ElemInfo &info) {
  // Most growth is a storage's first block. Both steps are tail-called, so that this one saves
  // none of the registers the copies need.
  if (old_cap == 0) return first_block(layout);
  return moved_block(boundary, len, old_cap, layout, info);
}

void index_out_of_range() { TORVANE_FATAL("assertion failed: index < self.len"); }

} // namespace torvane::vec2_detail
