// The parts of Vec2 that do not depend on the element types: the layout rule, growth of
// byte-movable storage, and the block allocation.

#include "ordered_containers/vec2.h"

#include "util/check.h"

#include <algorithm>

namespace torvane::vec2_detail {

namespace {
constexpr size_t kMaxBlock = size_t{1} << 63;

bool uses_aligned_new(size_t align) { return align > __STDCPP_DEFAULT_NEW_ALIGNMENT__; }
} // namespace

Layout layout_for(size_t cap, const ElemInfo &info) {
  // Alignments are powers of two, so rounding up is a mask; every step checks for overflow in
  // 64 bits (a wider division costs more than the allocation it sizes).
  const size_t b_mask = info.b_align - 1;
  const size_t block_mask = info.block_align - 1;
  size_t a_bytes = 0;
  size_t padded = 0;
  size_t b_bytes = 0;
  size_t size = 0;
  size_t rounded = 0;
  const bool overflow = __builtin_mul_overflow(cap, info.a_size, &a_bytes) ||
                        __builtin_add_overflow(a_bytes, b_mask, &padded) ||
                        __builtin_mul_overflow(cap, info.b_size, &b_bytes) ||
                        __builtin_add_overflow(padded & ~b_mask, b_bytes, &size) ||
                        __builtin_add_overflow(size, block_mask, &rounded);
  // The block, rounded up to its alignment, must not exceed 2^63 - 1 bytes.
  if (overflow || (rounded & ~block_mask) >= kMaxBlock) {
    TORVANE_FATAL("Vec2Layout failed with {} when allocating capacity of {}", "LayoutError", cap);
  }
  return Layout{padded & ~b_mask, size, info.block_align, cap};
}

size_t grow_capacity(size_t len, size_t cap, size_t additional) {
  size_t needed = 0;
  if (__builtin_add_overflow(len, additional, &needed)) TORVANE_FATAL("capacity overflow");
  size_t doubled = cap > SIZE_MAX / 2 ? SIZE_MAX : cap * 2;
  return std::max({needed, doubled, size_t{4}});
}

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

void deallocate(std::byte *block, const Layout &layout) {
  // Sized release where the compiler offers it (clang 14 does not by default).
#if defined(__cpp_sized_deallocation)
  if (uses_aligned_new(layout.align)) {
    ::operator delete(block, physical_size(layout), std::align_val_t(layout.align));
  } else {
    ::operator delete(block, physical_size(layout));
  }
#else
  if (uses_aligned_new(layout.align)) {
    ::operator delete(block, std::align_val_t(layout.align));
  } else {
    ::operator delete(block);
  }
#endif
}

void free_block(std::byte *boundary, size_t cap, const ElemInfo &info) {
  // The block was allocated with this layout, so its sizes were checked then: the same
  // arithmetic without the overflow checks.
  const size_t b_mask = info.b_align - 1;
  const size_t boundary_offset = (cap * info.a_size + b_mask) & ~b_mask;
  const Layout layout{boundary_offset, boundary_offset + cap * info.b_size, info.block_align, cap};
  deallocate(boundary - layout.boundary_offset, layout);
}

std::byte *grow_bytes(std::byte *boundary, size_t len, size_t old_cap, size_t new_cap,
                      const ElemInfo &info) {
  Layout layout = layout_for(new_cap, info);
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
