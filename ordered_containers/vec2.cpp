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

std::byte *allocate(const Layout &layout) {
  if (uses_aligned_new(layout.align)) {
    return static_cast<std::byte *>(
        ::operator new(physical_size(layout), std::align_val_t(layout.align)));
  }
  return static_cast<std::byte *>(::operator new(physical_size(layout)));
}

void release(std::byte *block, size_t bytes, size_t align) {
  // Sized release where the compiler offers it (clang 14 does not by default).
#if defined(__cpp_sized_deallocation)
  if (uses_aligned_new(align)) {
    ::operator delete(block, bytes, std::align_val_t(align));
  } else {
    ::operator delete(block, bytes);
  }
#else
  (void)bytes;
  if (uses_aligned_new(align)) {
    ::operator delete(block, std::align_val_t(align));
  } else {
    ::operator delete(block);
  }
#endif
}

std::byte *grow_bytes(std::byte *boundary, size_t len, size_t old_cap, const Layout &layout,
                      const ElemInfo &info) {
  const size_t new_cap = layout.capacity;
  std::byte *new_boundary = allocate(layout) + layout.boundary_offset;
  if (len > 0) {
    std::memcpy(new_boundary - new_cap * info.a_size, boundary - old_cap * info.a_size,
                len * info.a_size);
    std::memcpy(new_boundary, boundary, len * info.b_size);
  }
  if (old_cap != 0) free_block(boundary, old_cap, info);
  return new_boundary;
}

void index_out_of_range() { TORVANE_FATAL("assertion failed: index < self.len"); }

} // namespace torvane::vec2_detail
