// Building, growth and removal of a small map's hash index. Growth follows the usual
// tombstone rule: a full table whose live positions fill at most half of its room is rebuilt
// at the same size (dropping tombstones), otherwise at a larger size.

#include "ordered_containers/internal/index_table.h"

#include "util/check.h"

#include <algorithm>
#include <new>

namespace torvane::index_detail {

namespace {

constexpr size_t kMinBuckets = 16;

// Slots needed so that `capacity` positions fit under the 7/8 load limit.
size_t capacity_to_buckets(size_t capacity) {
  if (capacity > SIZE_MAX / 8) TORVANE_FATAL("capacity overflow");
  size_t adjusted = capacity * 8 / 7;
  if (adjusted > (SIZE_MAX >> 1)) TORVANE_FATAL("capacity overflow");
  return std::max(kMinBuckets, std::bit_ceil(std::max<size_t>(adjusted, 1)));
}

// Positions a table of `buckets` slots holds before it must grow.
size_t bucket_capacity(size_t buckets) { return buckets / 8 * 7; }

} // namespace

// The refusal of a position that cannot be held, out of line: formatting its message in
// `insert` would give every insertion a stack frame.
void IndexTable::refuse_position(uint32_t position) {
  TORVANE_CHECK(position != UINT32_MAX, "a small map holds fewer than 2^32 - 1 entries");
  TORVANE_UNREACHABLE("a refused position is the largest one");
}

size_t IndexTable::allocation_size(size_t buckets) {
  return sizeof(IndexTable) + buckets + kGroup + buckets * sizeof(uint32_t);
}

IndexTable *IndexTable::allocate(size_t buckets) {
  if (buckets > (size_t{1} << 40)) TORVANE_FATAL("capacity overflow");
  void *memory = ::operator new(allocation_size(buckets));
  auto *table = ::new (memory) IndexTable();
  table->bucket_mask_ = buckets - 1;
  return table;
}

IndexTable *IndexTable::create(size_t capacity) {
  size_t buckets = capacity_to_buckets(capacity);
  IndexTable *table = allocate(buckets);
  std::memset(table->ctrl_bytes(), kEmpty, buckets + kGroup);
  table->items_ = 0;
  table->growth_left_ = bucket_capacity(buckets);
  return table;
}

void IndexTable::destroy_nonnull(IndexTable *table) {
#if defined(__cpp_sized_deallocation)
  ::operator delete(static_cast<void *>(table), allocation_size(table->buckets()));
#else
  ::operator delete(static_cast<void *>(table));
#endif
}

IndexTable *IndexTable::clone() const {
  size_t size = allocation_size(buckets());
  void *memory = ::operator new(size);
  std::memcpy(memory, static_cast<const void *>(this), size);
  return static_cast<IndexTable *>(memory);
}

inline size_t IndexTable::find_insert_slot(uint64_t index_hash) const {
  const uint8_t *ctrl = ctrl_bytes();
  size_t pos = static_cast<size_t>(index_hash) & bucket_mask_;
  size_t stride = 0;
  for (;;) {
    auto free = Group::load(ctrl + pos).match_empty_or_deleted();
    if (free != 0) return (pos + Group::lowest(free)) & bucket_mask_;
    stride += Group::kWidth;
    pos = (pos + stride) & bucket_mask_;
  }
}

void IndexTable::fill_fresh(const uint32_t *hashes, size_t len) {
  TORVANE_CHECK(items_ == 0 && len <= growth_left_, "index fill of {} positions into room for {}",
                len, growth_left_);
  // Nothing is deleted in a fresh table: the first empty slot of the probe is the one, and
  // every filled slot was empty.
  uint8_t *ctrl = ctrl_bytes();
  uint32_t *slots = slot_array();
  // A local copy: the control byte stores may alias the field, which would be read again after
  // each of them.
  const size_t mask = bucket_mask_;
  for (size_t p = 0; p < len; ++p) {
    const uint64_t hash = index_hash(hashes[p]);
    size_t pos = static_cast<size_t>(hash) & mask;
    size_t stride = 0;
    for (;;) {
      auto empty = Group::load(ctrl + pos).match_empty();
      if (empty != 0) {
        pos = (pos + Group::lowest(empty)) & mask;
        break;
      }
      stride += Group::kWidth;
      pos = (pos + stride) & mask;
    }
    const auto tag = static_cast<uint8_t>(hash >> 57);
    ctrl[pos] = tag;
    ctrl[((pos - kGroup) & mask) + kGroup] = tag;
    slots[pos] = static_cast<uint32_t>(p);
  }
  items_ = len;
  growth_left_ -= len;
}

void IndexTable::rebuild(IndexTable *&table, size_t capacity, const uint32_t *hashes) {
  IndexTable *fresh = create(capacity);
  // The table holds positions 0 to items - 1 (see insert): file them in order from the
  // hashes, which reads one dense array instead of every slot.
  fresh->fill_fresh(hashes, table->items_);
  destroy_nonnull(table);
  table = fresh;
}

void IndexTable::reserve(IndexTable *&table, size_t additional, const uint32_t *hashes) {
  if (additional <= table->growth_left_) return;
  size_t new_items = 0;
  if (__builtin_add_overflow(table->items_, additional, &new_items)) {
    TORVANE_FATAL("capacity overflow");
  }
  size_t full = bucket_capacity(table->buckets());
  if (new_items <= full / 2) {
    // Mostly tombstones: the same size, rebuilt, has room.
    rebuild(table, full, hashes);
  } else {
    rebuild(table, std::max(new_items, full + 1), hashes);
  }
}

void IndexTable::insert(IndexTable *&table, uint32_t position, const uint32_t *hashes) {
  if (position == UINT32_MAX) [[unlikely]] {
    refuse_position(position);
  }
  const uint64_t hash = index_hash(hashes[position]);
  insert_at(table, table->find_insert_slot(hash), position, hash, hashes);
}

// Growth re-derives every held position's index hash from the stored hashes; `position` itself
// is not held yet and is filed afterwards, in the new table. Out of line, so that the usual
// insertion saves no registers.
void IndexTable::grow_then_insert(IndexTable *&table, uint32_t position, uint64_t index_hash,
                                  const uint32_t *hashes) {
  reserve(table, 1, hashes);
  table->fill_slot(table->find_insert_slot(index_hash), position, index_hash);
}

void IndexTable::copy_narrowed(uint16_t *positions, uint8_t *ctrl) const {
  const uint8_t *from_ctrl = ctrl_bytes();
  const uint32_t *from_slots = slot_array();
  std::memcpy(ctrl, from_ctrl, buckets() + kGroup);
  // Free slots hold no position; they get 0 rather than whatever their memory holds.
#if defined(__SSE2__)
  // Sixteen slots at a time (the slot count is a multiple of 16): each position's low half,
  // sign-extended so that the signed pack keeps it exactly, cleared where the control byte
  // has its top bit set (empty or deleted).
  auto narrow = [](__m128i a, __m128i b) {
    return _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(a, 16), 16),
                           _mm_srai_epi32(_mm_slli_epi32(b, 16), 16));
  };
  auto load = [](const void *p) { return _mm_loadu_si128(static_cast<const __m128i *>(p)); };
  for (size_t i = 0; i < buckets(); i += 16) {
    const __m128i c = load(from_ctrl + i);
    const __m128i free_lo = _mm_srai_epi16(_mm_unpacklo_epi8(c, c), 15);
    const __m128i free_hi = _mm_srai_epi16(_mm_unpackhi_epi8(c, c), 15);
    const __m128i lo = narrow(load(from_slots + i), load(from_slots + i + 4));
    const __m128i hi = narrow(load(from_slots + i + 8), load(from_slots + i + 12));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(positions + i), _mm_andnot_si128(free_lo, lo));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(positions + i + 8), _mm_andnot_si128(free_hi, hi));
  }
#else
  for (size_t i = 0; i < buckets(); ++i) {
    positions[i] = (from_ctrl[i] & 0x80) == 0 ? static_cast<uint16_t>(from_slots[i]) : 0;
  }
#endif
}

void IndexTable::refill(const uint32_t *hashes, size_t len) {
  std::memset(ctrl_bytes(), kEmpty, buckets() + kGroup);
  items_ = 0;
  growth_left_ = bucket_capacity(buckets());
  fill_fresh(hashes, len);
}

void IndexTable::erase_slot_and_shift(size_t slot, uint32_t removed, size_t old_len) {
  const uint8_t *ctrl = ctrl_bytes();
  size_t before = (slot - Group::kWidth) & bucket_mask_;
  auto empty_before = Group::load(ctrl + before).match_empty();
  auto empty_after = Group::load(ctrl + slot).match_empty();
  // A slot inside a run of at least a group's width of non-empty slots must stay a tombstone:
  // a probe may have passed over that whole run as one full group and gone on.
  if (Group::trailing_misses(empty_before) + Group::leading_misses(empty_after) >= Group::kWidth) {
    set_ctrl(slot, kDeleted);
  } else {
    set_ctrl(slot, kEmpty);
    ++growth_left_;
  }
  --items_;
  if (removed + size_t{1} == old_len || items_ == 0) return;
  uint32_t *slots = slot_array();
  for (size_t i = 0; i < buckets(); ++i) {
    if ((ctrl[i] & 0x80) == 0 && slots[i] > removed) --slots[i];
  }
}

} // namespace torvane::index_detail
