// `Vec2<A, B>`: two parallel growable arrays in one heap block, the storage under every small
// map and set (A = the entry, B = the key's 32-bit hash). One pointer, the boundary, points at
// B slot 0; the A slots end exactly there:
//
//   block: [padding 0..alignof(B)-1][A0 A1 ... A(cap-1)][B0 B1 ... B(cap-1)]
//                                                       ^ boundary
//
// so a scan over the hashes reads one dense array and touches no entry. Capacity 0 means no
// block at all (the boundary then points at a shared, zeroed, read-only dummy block, so a scan
// may read a group of hashes without first testing for emptiness; nothing is ever written or
// freed through it).
//
// Growth makes the capacity the largest of the need, twice the old capacity and 4 (appending
// one at a time gives 4, 8, 16, 32, ...). Entries that are byte-movable
// (`is_trivially_relocatable`) move with one block copy; others move one by one.
//
// Fatal errors: a length that overflows 64 bits is "capacity overflow"; a block larger than
// 2^63 - 1 bytes (after rounding to its alignment) is "Vec2Layout failed with LayoutError when
// allocating capacity of {capacity}".

#pragma once

#include "ordered_containers/relocatable.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <type_traits>
#include <utility>

namespace torvane {

namespace vec2_detail {

struct ElemInfo {
  size_t a_size;
  size_t b_size;
  size_t b_align;
  size_t block_align;
};

// Bytes after a block that may be read (never written) past its last B slot: enough for the
// map's scan to read the hashes of positions 0 to 3, 0 to 7 or 0 to 15 of any storage whose
// length needs them (4-byte hashes; a length of 9 or more means a capacity of 9 or more).
constexpr size_t read_slack(size_t cap) { return cap > 8 && cap < 13 ? 28 : 12; }
// The boundary of every empty storage: readable, all zero, never written.
alignas(64) inline constexpr std::byte kEmptyBlock[64] = {};

struct Layout {
  size_t boundary_offset; // block start to B slot 0
  size_t size;
  size_t align;
  size_t capacity;
};

[[noreturn]] void layout_failed(size_t cap);
[[noreturn]] void capacity_overflow();

// Applies the layout rule to a capacity; fatal when the block would be too large.
//
// PERFORMANCE: inline, so that a storage's element sizes and alignments, which are constants,
// fold the arithmetic and its overflow checks into a few compares.
[[gnu::always_inline]] inline Layout layout_for(size_t cap, const ElemInfo &info) {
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
  if (overflow || (rounded & ~block_mask) >= (size_t{1} << 63)) [[unlikely]] {
    layout_failed(cap);
  }
  return Layout{padded & ~b_mask, size, info.block_align, cap};
}
// Largest of len + additional (fatal "capacity overflow" when it overflows), 2 * cap and 4.
inline size_t grow_capacity(size_t len, size_t cap, size_t additional) {
  size_t needed = 0;
  if (__builtin_add_overflow(len, additional, &needed)) [[unlikely]] {
    capacity_overflow();
  }
  size_t doubled = cap > SIZE_MAX / 2 ? SIZE_MAX : cap * 2;
  size_t grown = needed > doubled ? needed : doubled;
  return grown > 4 ? grown : 4;
}
std::byte *allocate(const Layout &layout);
// Releases a block of `bytes` (its slots and read slack) allocated at `align`.
void release(std::byte *block, size_t bytes, size_t align);
// Frees the block of a storage whose boundary pointer and capacity are given. The block was
// allocated with this layout, so its sizes were checked then: the same arithmetic without the
// overflow checks, inline for the same reason as layout_for.
[[gnu::always_inline]] inline void free_block(std::byte *boundary, size_t cap,
                                              const ElemInfo &info) {
  const size_t b_mask = info.b_align - 1;
  const size_t boundary_offset = (cap * info.a_size + b_mask) & ~b_mask;
  const size_t size = boundary_offset + cap * info.b_size;
  release(boundary - boundary_offset, size + read_slack(cap), info.block_align);
}
// Moves both arrays of a byte-movable storage into a new block laid out by `layout`; returns
// the new boundary.
std::byte *grow_bytes(std::byte *boundary, size_t len, size_t old_cap, const Layout &layout,
                      const ElemInfo &info);
[[noreturn]] void index_out_of_range();

} // namespace vec2_detail

template <typename A, typename B> class Vec2 {
  static_assert(std::is_trivially_copyable_v<B> && std::is_trivially_destructible_v<B>);
  static constexpr vec2_detail::ElemInfo kInfo{sizeof(A), sizeof(B), alignof(B),
                                               alignof(A) > alignof(B) ? alignof(A) : alignof(B)};

public:
  Vec2() noexcept : boundary_(placeholder()) {}

  // Exactly n slots (no minimum, no rounding); n = 0 allocates nothing.
  static Vec2 with_capacity(size_t n) {
    Vec2 v;
    if (n == 0) return v;
    auto layout = vec2_detail::layout_for(n, kInfo);
    v.boundary_ = vec2_detail::allocate(layout) + layout.boundary_offset;
    v.cap_ = n;
    return v;
  }

  // The copy has capacity equal to the source's length; hashes are copied unchanged.
  Vec2(const Vec2 &other) : Vec2() {
    if (other.len_ == 0) return;
    Vec2 copy = with_capacity(other.len_);
    if constexpr (std::is_trivially_copyable_v<A>) {
      // Plain values: both arrays in one block copy each.
      std::memcpy(static_cast<void *>(copy.a_data()), static_cast<const void *>(other.a_data()),
                  other.len_ * sizeof(A));
      std::memcpy(static_cast<void *>(copy.b_data()), static_cast<const void *>(other.b_data()),
                  other.len_ * sizeof(B));
      copy.len_ = other.len_;
      swap(copy);
      return;
    }
    for (size_t i = 0; i < other.len_; ++i) {
      ::new (static_cast<void *>(copy.a_data() + i)) A(other.a_data()[i]);
      copy.b_data()[i] = other.b_data()[i];
      // Counted as we go, so a failing copy destroys exactly what was made.
      ++copy.len_;
    }
    swap(copy);
  }
  Vec2(Vec2 &&other) noexcept : boundary_(other.boundary_), len_(other.len_), cap_(other.cap_) {
    other.boundary_ = placeholder();
    other.len_ = 0;
    other.cap_ = 0;
  }
  Vec2 &operator=(const Vec2 &other) {
    if (this != &other) {
      Vec2 copy(other);
      swap(copy);
    }
    return *this;
  }
  Vec2 &operator=(Vec2 &&other) noexcept {
    Vec2 moved(std::move(other));
    swap(moved);
    return *this;
  }
  ~Vec2() {
    if (cap_ == 0) return;
    drop_in_place();
    vec2_detail::free_block(boundary_, cap_, kInfo);
  }

  void swap(Vec2 &other) noexcept {
    std::swap(boundary_, other.boundary_);
    std::swap(len_, other.len_);
    std::swap(cap_, other.cap_);
  }

  size_t len() const { return len_; }
  size_t capacity() const { return cap_; }

  A *a_data() { return reinterpret_cast<A *>(boundary_ - cap_ * sizeof(A)); }
  const A *a_data() const { return reinterpret_cast<const A *>(boundary_ - cap_ * sizeof(A)); }
  B *b_data() { return reinterpret_cast<B *>(boundary_); }
  const B *b_data() const { return reinterpret_cast<const B *>(boundary_); }
  std::span<A> as_a() { return {a_data(), len_}; }
  std::span<const A> as_a() const { return {a_data(), len_}; }
  std::span<const B> as_b() const { return {b_data(), len_}; }

  // Room for `additional` more elements without moving.
  void reserve(size_t additional) {
    if (cap_ - len_ < additional) reserve_slow(additional);
  }

  // Appends an element; grows first when full.
  template <typename... Args> A &emplace(B b, Args &&...args) {
    if (len_ == cap_) reserve_slow(1);
    A *slot = a_data() + len_;
    ::new (static_cast<void *>(slot)) A(std::forward<Args>(args)...);
    b_data()[len_] = b;
    ++len_;
    return *slot;
  }
  void push(A a, B b) { emplace(b, std::move(a)); }

  // Takes element i out, moving the later elements (and their B values) down by one.
  A remove(size_t i) {
    if (i >= len_) vec2_detail::index_out_of_range();
    A *a = a_data();
    A removed(std::move(a[i]));
    a[i].~A();
    // Taking the last element (a stack's pop, the usual case) moves nothing: no copy call.
    if (const size_t after = len_ - i - 1; after != 0) {
      if constexpr (is_trivially_relocatable_v<A>) {
        std::memmove(static_cast<void *>(a + i), static_cast<const void *>(a + i + 1),
                     after * sizeof(A));
      } else {
        for (size_t k = i + 1; k < len_; ++k) {
          ::new (static_cast<void *>(a + k - 1)) A(std::move(a[k]));
          a[k].~A();
        }
      }
      B *b = b_data();
      std::memmove(static_cast<void *>(b + i), static_cast<const void *>(b + i + 1),
                   after * sizeof(B));
    }
    --len_;
    return removed;
  }

  // Keeps the elements for which keep(element) is true, in order; destroys the others. One
  // pass, no allocation, capacity unchanged. Returns the new length.
  template <typename F> size_t retain(F &&keep) {
    A *a = a_data();
    B *b = b_data();
    size_t kept = 0;
    size_t old_len = len_;
    for (size_t k = 0; k < old_len; ++k) {
      // Slots [kept, k) hold no element here.
      if (!keep(a[k])) {
        a[k].~A();
        continue;
      }
      if (kept != k) {
        ::new (static_cast<void *>(a + kept)) A(std::move(a[k]));
        a[k].~A();
        b[kept] = b[k];
      }
      ++kept;
    }
    len_ = kept;
    return kept;
  }

  // Destroys the live elements in index order; neither frees the block nor changes the length.
  void drop_in_place() {
    if constexpr (!std::is_trivially_destructible_v<A>) {
      A *a = a_data();
      for (size_t i = 0; i < len_; ++i) a[i].~A();
    }
  }

  // For consumers that have destroyed or moved out the elements at and beyond n themselves.
  void set_len_unchecked(size_t n) { len_ = n; }

  // The growth step, out of the append path.
  [[gnu::noinline]] void reserve_slow(size_t additional) {
    size_t new_cap = vec2_detail::grow_capacity(len_, cap_, additional);
    if constexpr (is_trivially_relocatable_v<A>) {
      boundary_ = vec2_detail::grow_bytes(boundary_, len_, cap_,
                                          vec2_detail::layout_for(new_cap, kInfo), kInfo);
    } else {
      Vec2 grown = with_capacity(new_cap);
      A *from = a_data();
      A *to = grown.a_data();
      for (size_t i = 0; i < len_; ++i) {
        ::new (static_cast<void *>(to + i)) A(std::move(from[i]));
        from[i].~A();
      }
      std::memcpy(static_cast<void *>(grown.b_data()), static_cast<const void *>(b_data()),
                  len_ * sizeof(B));
      grown.len_ = len_;
      len_ = 0;
      swap(grown);
      return;
    }
    cap_ = new_cap;
  }

private:
  static std::byte *placeholder() { return const_cast<std::byte *>(vec2_detail::kEmptyBlock); }

  std::byte *boundary_;
  size_t len_ = 0;
  size_t cap_ = 0;
};

} // namespace torvane
