// The hash index of a small map past 16 entries: an open-addressing table of entry positions
// (32-bit), filed under a 64-bit index hash that the map derives from each entry's stored
// 32-bit hash. The table keeps no keys and no hashes: lookups hand it a key test for the
// positions it proposes, and growth re-derives the index hash of every position from the map's
// hash array, so no key is ever hashed again.
//
// Layout (one allocation): the header, then one control byte per slot plus a mirrored copy of
// the first group, then the slots. A control byte is EMPTY (0xFF), DELETED (0x80) or the
// 7-bit tag of a full slot (the top seven bits of its index hash). Probing reads a group of
// control bytes at once (16 with SSE2, 8 otherwise), starting at the slot given by the low bits
// of the index hash, and steps over groups triangularly. At most 7/8 of the slots are filled
// before the table grows, so room for 17 positions is 32 slots of which 28 may be filled.
//
// The probes of lookups and of insertions, and filing a position at the slot an insertion's
// probe found, are inline; building, growth and removal are out of line.

#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace torvane::index_detail {

inline constexpr uint8_t kEmpty = 0xFF;
inline constexpr uint8_t kDeleted = 0x80;
inline constexpr size_t kNotFound = SIZE_MAX;

#if defined(__SSE2__)
struct Group {
  static constexpr size_t kWidth = 16;
  using Mask = uint32_t;
  __m128i bytes;

  static Group load(const uint8_t *p) {
    return Group{_mm_loadu_si128(reinterpret_cast<const __m128i *>(p))};
  }
  Mask match_byte(uint8_t b) const {
    return static_cast<Mask>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(b)))));
  }
  Mask match_empty() const { return match_byte(kEmpty); }
  Mask match_empty_or_deleted() const { return static_cast<Mask>(_mm_movemask_epi8(bytes)); }
  // The first match of a mask that has one (every caller has tested it): the bit scan without
  // the fix-up countr_zero needs for an empty mask.
  static size_t lowest(Mask m) { return static_cast<unsigned>(__builtin_ctz(m)); }
  // Slots at the start (end) of the group before the first (after the last) match.
  static size_t leading_misses(Mask m) { return m == 0 ? kWidth : std::countr_zero(m); }
  static size_t trailing_misses(Mask m) {
    return m == 0 ? kWidth : static_cast<size_t>(std::countl_zero(m)) - 16;
  }
  // Candidate tags may be false positives only in the portable form below.
  static constexpr bool kExactMatch = true;
};
#else
struct Group {
  static constexpr size_t kWidth = 8;
  using Mask = uint64_t;
  uint64_t bytes;

  static constexpr uint64_t repeat(uint8_t b) { return 0x0101010101010101ull * b; }
  static Group load(const uint8_t *p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return Group{v};
  }
  Mask match_byte(uint8_t b) const {
    uint64_t x = bytes ^ repeat(b);
    return (x - repeat(0x01)) & ~x & repeat(0x80);
  }
  Mask match_empty() const { return bytes & (bytes << 1) & repeat(0x80); }
  Mask match_empty_or_deleted() const { return bytes & repeat(0x80); }
  static size_t lowest(Mask m) { return static_cast<unsigned>(__builtin_ctzll(m)) / 8; }
  static size_t leading_misses(Mask m) {
    return m == 0 ? kWidth : static_cast<size_t>(std::countr_zero(m)) / 8;
  }
  static size_t trailing_misses(Mask m) {
    return m == 0 ? kWidth : static_cast<size_t>(std::countl_zero(m)) / 8;
  }
  static constexpr bool kExactMatch = false;
};
#endif

class IndexTable {
public:
  // A table with room for at least `capacity` positions before it must grow. Fatal when the
  // slot count overflows.
  static IndexTable *create(size_t capacity);
  // Frees a table; null is a no-op, tested inline because most maps never build one.
  static void destroy(IndexTable *table) {
    if (table != nullptr) destroy_nonnull(table);
  }
  // A slot-for-slot copy.
  IndexTable *clone() const;

  size_t items() const { return items_; }
  size_t buckets() const { return bucket_mask_ + 1; }
  // Positions that can still be filed before the table must grow.
  size_t growth_left() const { return growth_left_; }

  // The table of a map holds exactly the positions 0 to items() - 1 (the map's entries), so a
  // rebuild files those positions again from `hashes` in order rather than walking the slots.
  //
  // Files `position` (= items()) under the index hash of hashes[position]. When the table is
  // full it is first rebuilt (larger, or at the same size when most slots are tombstones),
  // re-deriving every index hash from `hashes`. `table` may change.
  static void insert(IndexTable *&table, uint32_t position, const uint32_t *hashes);
  // Makes room for `additional` more positions, rebuilding from `hashes` if needed.
  static void reserve(IndexTable *&table, size_t additional, const uint32_t *hashes);
  // Empties every slot (the slot count stays) and files positions 0 to len - 1.
  void refill(const uint32_t *hashes, size_t len);
  // Files positions 0 to len - 1 into a table that holds nothing yet and has room for them.
  void fill_fresh(const uint32_t *hashes, size_t len);
  // Removes the slot found by `find_slot`, then lowers every held position above `removed`
  // by one (skipped when nothing remains above it).
  void erase_slot_and_shift(size_t slot, uint32_t removed, size_t old_len);

  // The slot holding the first position, among those filed under `index_hash`, for which
  // eq(position) is true; kNotFound when there is none.
  template <typename Eq>
  [[gnu::always_inline]] size_t find_slot(uint64_t index_hash, Eq &&eq) const {
    const uint8_t tag = static_cast<uint8_t>(index_hash >> 57);
    const uint8_t *ctrl = ctrl_bytes();
    const uint32_t *slots = slot_array();
    size_t pos = static_cast<size_t>(index_hash) & bucket_mask_;
    size_t stride = 0;
    for (;;) {
      Group group = Group::load(ctrl + pos);
      for (auto bits = group.match_byte(tag); bits != 0; bits &= bits - 1) {
        size_t slot = (pos + Group::lowest(bits)) & bucket_mask_;
        if constexpr (!Group::kExactMatch) {
          if (ctrl[slot] != tag) continue;
        }
        if (eq(slots[slot])) return slot;
      }
      if (group.match_empty() != 0) return kNotFound;
      stride += Group::kWidth;
      pos = (pos + stride) & bucket_mask_;
    }
  }

  // A search that prepares an insertion: `slot` holds the first position filed under
  // `index_hash` for which eq(position) is true (`found`), or else is the slot a new position
  // under that hash is to take: the first free one of the group the search ended in. Any free
  // slot of that group will do, since a later search for the hash reaches the group (every
  // group before it was full) and reads all of it; an earlier tombstone is left for growth to
  // drop.
  struct Probe {
    size_t slot;
    bool found;
  };
  template <typename Eq>
  [[gnu::always_inline]] Probe find_or_prepare_insert(uint64_t index_hash, Eq &&eq) const {
    const uint8_t tag = static_cast<uint8_t>(index_hash >> 57);
    const uint8_t *ctrl = ctrl_bytes();
    const uint32_t *slots = slot_array();
    size_t pos = static_cast<size_t>(index_hash) & bucket_mask_;
    size_t stride = 0;
    for (;;) {
      Group group = Group::load(ctrl + pos);
      for (auto bits = group.match_byte(tag); bits != 0; bits &= bits - 1) {
        size_t slot = (pos + Group::lowest(bits)) & bucket_mask_;
        if constexpr (!Group::kExactMatch) {
          if (ctrl[slot] != tag) continue;
        }
        if (eq(slots[slot])) return {slot, true};
      }
      if (group.match_empty() != 0) {
        return {(pos + Group::lowest(group.match_empty_or_deleted())) & bucket_mask_, false};
      }
      stride += Group::kWidth;
      pos = (pos + stride) & bucket_mask_;
    }
  }
  // Files `position` (= items()) at the free slot a search for `index_hash` gave (a failed
  // find_or_prepare_insert, or `insert`'s), with nothing inserted or removed in between. When
  // that would use up the last room, the table is first rebuilt and the slot looked for again.
  [[gnu::always_inline]] static void insert_at(IndexTable *&table, size_t slot, uint32_t position,
                                               uint64_t index_hash, const uint32_t *hashes) {
    if (position == UINT32_MAX) [[unlikely]] {
      refuse_position(position);
    }
    // Only an empty slot uses up room; a tombstone taken again does not.
    if (table->ctrl_bytes()[slot] == kEmpty) {
      if (table->growth_left_ == 0) [[unlikely]] {
        grow_then_insert(table, position, index_hash, hashes);
        return;
      }
      --table->growth_left_;
    }
    table->file_at(slot, position, index_hash);
  }

  // The first position filed under `index_hash` for which eq(position) is true, or kNotFound.
  template <typename Eq>
  [[gnu::always_inline]] size_t find_position(uint64_t index_hash, Eq &&eq) const {
    size_t slot = find_slot(index_hash, eq);
    return slot == kNotFound ? kNotFound : slot_array()[slot];
  }

  uint32_t position_at(size_t slot) const { return slot_array()[slot]; }

  // Copies the control bytes (buckets() + 16, the mirror included) and the held positions
  // narrowed to 16 bits (0 at free slots, buckets() of them): a frozen copy of this table.
  // Every held position must be below 65,536.
  void copy_narrowed(uint16_t *positions, uint8_t *ctrl) const;

  // Calls f(position) for every held position, in slot order (for tests and checks).
  template <typename F> void for_each_position(F &&f) const {
    const uint8_t *ctrl = ctrl_bytes();
    for (size_t i = 0; i < buckets(); ++i) {
      if ((ctrl[i] & 0x80) == 0) f(slot_array()[i]);
    }
  }

  static uint64_t index_hash(uint32_t hash) { return uint64_t{hash} * 0x9e3779b97f4a7c15ull; }

private:
  IndexTable() = default;
  static size_t allocation_size(size_t buckets);
  static IndexTable *allocate(size_t buckets);
  static void destroy_nonnull(IndexTable *table);
  static void rebuild(IndexTable *&table, size_t capacity, const uint32_t *hashes);
  [[noreturn, gnu::cold]] static void refuse_position(uint32_t position);
  [[gnu::noinline]] static void grow_then_insert(IndexTable *&table, uint32_t position,
                                                 uint64_t index_hash, const uint32_t *hashes);
  size_t find_insert_slot(uint64_t index_hash) const;
  // Files `position` at the free `slot`. Inline: every insertion ends here.
  [[gnu::always_inline]] void fill_slot(size_t slot, uint32_t position, uint64_t index_hash) {
    if (ctrl_bytes()[slot] == kEmpty) --growth_left_;
    file_at(slot, position, index_hash);
  }
  // The same once the room it takes is counted.
  [[gnu::always_inline]] void file_at(size_t slot, uint32_t position, uint64_t index_hash) {
    uint32_t *slots = slot_array();
    set_ctrl(slot, static_cast<uint8_t>(index_hash >> 57));
    slots[slot] = position;
    ++items_;
  }
  [[gnu::always_inline]] void set_ctrl(size_t slot, uint8_t value) {
    uint8_t *ctrl = ctrl_bytes();
    // Read before the byte stores, which the compiler must assume may change it.
    const size_t mask = bucket_mask_;
    ctrl[slot] = value;
    // The first group is mirrored after the last slot, so a group load near the end wraps.
    ctrl[((slot - kGroup) & mask) + kGroup] = value;
  }

  uint8_t *ctrl_bytes() { return reinterpret_cast<uint8_t *>(this + 1); }
  const uint8_t *ctrl_bytes() const { return reinterpret_cast<const uint8_t *>(this + 1); }
  uint32_t *slot_array() { return reinterpret_cast<uint32_t *>(ctrl_bytes() + buckets() + kGroup); }
  const uint32_t *slot_array() const {
    return reinterpret_cast<const uint32_t *>(ctrl_bytes() + buckets() + kGroup);
  }

  static constexpr size_t kGroup = 16; // mirrored control bytes, enough for either group width

  size_t bucket_mask_ = 0;
  size_t items_ = 0;
  size_t growth_left_ = 0;
};

static_assert(sizeof(IndexTable) == 24);

} // namespace torvane::index_detail
