// The binding table of one module: for each of the 25 key families, the family's `Index` of
// keys (dense numbers from 1, in insertion order) and the family's bindings, one slot per
// Idx. The binder fills it while it walks the module: a key and its binding together
// (`insert`), or the key first and its binding later (`Index::insert`, then `insert_idx`).
// A slot is written once; a second write is a broken invariant. The table also owns what its
// keys and bindings refer to: the module's names, the narrowing key records and the arena of
// binding payloads.
//
// `Keyed<K>` ties a family's key type to its binding type, family tag and export flag; every
// per-family operation is written once over it.

#pragma once

#include "lib/binding/binding.h"
#include "lib/binding/key.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace torvane::binding {

template <class K> struct Keyed;
#define TORVANE_KEY_FAMILY(K, B, E)                                                                \
  template <> struct Keyed<K> {                                                                    \
    using Value = B;                                                                               \
    static constexpr Family family = Family::K;                                                    \
    static constexpr bool is_exported = E;                                                         \
  };
#include "lib/binding/key_kinds.def"

// Slots of one family: a dense array. The two large families mark an empty slot inside the
// 16-byte binding itself.
template <class B>
inline constexpr bool kSlotMarksEmpty =
    std::is_same_v<B, Binding> || std::is_same_v<B, BindingExpect>;

template <class B> class CompactSlots {
public:
  size_t len() const { return slots_.size(); }
  void reserve(size_t n) { slots_.reserve(n); }
  void grow_to(size_t n) {
    // Keys are mostly bound as they are issued, one slot past the end: appended inline.
    if (slots_.size() + 1 == n) {
      slots_.push_back(B::empty_slot());
    } else if (slots_.size() < n) {
      slots_.resize(n, B::empty_slot());
    }
  }
  const B *get(size_t position) const {
    if (position >= slots_.size()) return nullptr;
    return slots_[position].is_empty_slot() ? nullptr : &slots_[position];
  }
  B *get_mut(size_t position) { return const_cast<B *>(std::as_const(*this).get(position)); }
  // Stores `value` at `position` (the slot must exist); returns whether the slot held one.
  bool store(size_t position, B value) {
    bool had = !slots_[position].is_empty_slot();
    slots_[position] = std::move(value);
    return had;
  }
  // Stores `value` in an empty slot that exists, or appends it when `position` is the end
  // and there is room; false, storing nothing, otherwise (a filled slot, or the array must
  // grow). The usual stores, with no reallocation inline.
  bool try_put(size_t position, const B &value) {
    if (position < slots_.size()) {
      if (!slots_[position].is_empty_slot()) return false;
      slots_[position] = value;
      return true;
    }
    if (position != slots_.size() || slots_.size() == slots_.capacity()) return false;
    slots_.push_back(value);
    return true;
  }
  // Stores `value` at `position`, growing to it; false, storing nothing, when the slot holds
  // one already.
  bool put(size_t position, B &&value) {
    if (position == slots_.size()) {
      slots_.push_back(std::move(value));
      return true;
    }
    if (position > slots_.size()) {
      slots_.resize(position + 1, B::empty_slot());
    } else if (!slots_[position].is_empty_slot()) {
      return false;
    }
    slots_[position] = std::move(value);
    return true;
  }
  size_t memory_bytes() const { return slots_.capacity() * sizeof(B); }
  void shrink_to_fit() { slots_.shrink_to_fit(); }

private:
  std::vector<B> slots_;
};

// The other families keep which slots are filled in a bitmap beside the records: a
// `std::optional` per slot would add a whole alignment unit to each record (8 bytes for most
// of them, doubling the 4-byte class records), where a bit is enough. The records and the
// bitmap share one block; an empty slot holds no object, a record is built in place when it
// is stored.
template <class B> class MarkedSlots {
  static_assert(alignof(B) <= alignof(uint64_t));

public:
  MarkedSlots() = default;
  MarkedSlots(MarkedSlots &&other) noexcept
      : block_(std::exchange(other.block_, nullptr)), len_(std::exchange(other.len_, 0)),
        cap_(std::exchange(other.cap_, 0)) {}
  MarkedSlots &operator=(MarkedSlots &&other) noexcept {
    if (this != &other) {
      release();
      block_ = std::exchange(other.block_, nullptr);
      len_ = std::exchange(other.len_, 0);
      cap_ = std::exchange(other.cap_, 0);
    }
    return *this;
  }
  MarkedSlots(const MarkedSlots &) = delete;
  MarkedSlots &operator=(const MarkedSlots &) = delete;
  ~MarkedSlots() { release(); }

  size_t len() const { return len_; }
  void reserve(size_t n) {
    if (n > cap_) reallocate(n);
  }
  void grow_to(size_t n) {
    if (n <= len_) return;
    if (n > cap_) reallocate(std::max<size_t>(n, size_t{cap_} * 2));
    len_ = static_cast<uint32_t>(n);
  }
  const B *get(size_t position) const {
    if (position >= len_ || !filled(position)) return nullptr;
    return records() + position;
  }
  B *get_mut(size_t position) { return const_cast<B *>(std::as_const(*this).get(position)); }
  // Stores `value` at `position` (the slot must exist); returns whether the slot held one.
  bool store(size_t position, B value) {
    if (filled(position)) {
      records()[position] = std::move(value);
      return true;
    }
    std::construct_at(records() + position, std::move(value));
    bits(block_, cap_)[position / 64] |= uint64_t{1} << (position % 64);
    return false;
  }
  // Stores `value` in an empty slot that exists, or appends it when `position` is the end
  // and there is room; false, storing nothing, otherwise.
  bool try_put(size_t position, B &value) {
    if (position > len_ || position == cap_) return false;
    uint64_t &word = bits(block_, cap_)[position / 64];
    const uint64_t mark = uint64_t{1} << (position % 64);
    if ((word & mark) != 0) return false;
    std::construct_at(records() + position, std::move(value));
    word |= mark;
    if (position == len_) ++len_;
    return true;
  }
  // Stores `value` at `position`, growing to it; false, storing nothing, when the slot holds
  // one already.
  bool put(size_t position, B &&value) {
    grow_to(position + 1);
    if (filled(position)) return false;
    store(position, std::move(value));
    return true;
  }
  size_t memory_bytes() const { return block_words(cap_) * sizeof(uint64_t); }
  void shrink_to_fit() {
    if (cap_ > len_) reallocate(len_);
  }

private:
  static size_t record_words(size_t cap) { return (cap * sizeof(B) + 7) / 8; }
  static size_t block_words(size_t cap) { return record_words(cap) + (cap + 63) / 64; }
  static uint64_t *bits(uint64_t *block, size_t cap) { return block + record_words(cap); }
  B *records() const { return reinterpret_cast<B *>(block_); }
  bool filled(size_t position) const {
    return (bits(block_, cap_)[position / 64] >> (position % 64)) & 1;
  }
  // Moves the filled records to a block for `cap` slots (at least `len_`).
  void reallocate(size_t cap) {
    uint64_t *moved = nullptr;
    if (cap != 0) {
      moved = std::allocator<uint64_t>().allocate(block_words(cap));
      std::fill_n(bits(moved, cap), (cap + 63) / 64, 0);
    }
    if constexpr (std::is_trivially_copyable_v<B>) {
      // Records that copy as bytes move in one copy, empty slots with them, and their marks
      // word by word (no mark is set at or past the length).
      if (len_ != 0) {
        std::memcpy(moved, block_, len_ * sizeof(B));
        std::copy_n(bits(block_, cap_), (len_ + 63) / 64, bits(moved, cap));
      }
    } else {
      B *to = reinterpret_cast<B *>(moved);
      for (size_t p = 0; p < len_; ++p) {
        if (!filled(p)) continue;
        std::construct_at(to + p, std::move(records()[p]));
        std::destroy_at(records() + p);
        bits(moved, cap)[p / 64] |= uint64_t{1} << (p % 64);
      }
    }
    if (block_ != nullptr) std::allocator<uint64_t>().deallocate(block_, block_words(cap_));
    block_ = moved;
    cap_ = static_cast<uint32_t>(cap);
  }
  void release() {
    if (block_ == nullptr) return;
    for (size_t p = 0; p < len_; ++p) {
      if (filled(p)) std::destroy_at(records() + p);
    }
    std::allocator<uint64_t>().deallocate(block_, block_words(cap_));
    block_ = nullptr;
    len_ = cap_ = 0;
  }

  uint64_t *block_ = nullptr;
  uint32_t len_ = 0;
  uint32_t cap_ = 0;
};

template <class B>
using Slots = std::conditional_t<kSlotMarksEmpty<B>, CompactSlots<B>, MarkedSlots<B>>;

template <class K> struct FamilyTable {
  using Value = typename Keyed<K>::Value;
  Index<K> index;
  Slots<Value> slots;
};

// One table per family, a member each. (As a 26-element std::tuple, it cost every file that
// includes this header a second of template instantiation.)
struct FamilyTables {
#define TORVANE_KEY_FAMILY(K, B, E) FamilyTable<K> K##_;
#include "lib/binding/key_kinds.def"
};
// The member of `FamilyTables` that holds family `K`.
template <class K> struct FamilyTableOf;
#define TORVANE_KEY_FAMILY(K, B, E)                                                                \
  template <> struct FamilyTableOf<K> {                                                            \
    static constexpr FamilyTable<K> FamilyTables::*member = &FamilyTables::K##_;                   \
  };
#include "lib/binding/key_kinds.def"

class BindingTable {
public:
  explicit BindingTable(Module module)
      : module_(std::move(module)), arena_(arena_block(module_.contents().size())) {}
  BindingTable(BindingTable &&) = default;
  BindingTable(const BindingTable &) = delete;

  const Module &module() const { return module_; }
  NameTable &names() { return names_; }
  const NameTable &names() const { return names_; }
  BindingArena &arena() { return arena_; }
  const BindingArena &arena() const { return arena_; }
  const SmallSet<NarrowKeyRecord> &narrow_records() const { return narrow_records_; }
  KeyContext key_context() const { return KeyContext{module_, names_, narrow_records_}; }

  template <class K> FamilyTable<K> &family() { return families_.*FamilyTableOf<K>::member; }
  template <class K> const FamilyTable<K> &family() const {
    return families_.*FamilyTableOf<K>::member;
  }

  // The key's Idx (the existing one for an equal key), then its binding stored there.
  template <class K> Idx<K> insert(K key, typename Keyed<K>::Value value) {
    Idx<K> idx = family<K>().index.insert(std::move(key));
    return insert_idx(idx, std::move(value));
  }
  // Stores the binding of an Idx the family's index issued; a slot that already holds one
  // is fatal ("Key {} already exists with value {}, cannot insert new value {}").
  template <class K> Idx<K> insert_idx(Idx<K> idx, typename Keyed<K>::Value value);

  // The `Key::Narrow` key of a name, range and use location.
  Key narrow_key(NameId name, TextRange range, NarrowUseLocation use);
  // Adds `idx` to the definitions of `name` collected under `Key::Anywhere(name, range)`.
  void record_bind_in_anywhere(NameId name, TextRange range, Idx<Key> idx);
  // Takes `idx` out of those definitions again (a definition that stands in for another one);
  // nothing happens when it is not among them.
  void forget_bind_in_anywhere(NameId name, TextRange range, Idx<Key> idx);
  // Turns the growing anywhere merges into fixed lists and gives back the room the tables
  // reserved for growth; after this nothing is inserted.
  void freeze();

  // Bytes held by the tables, the names and the payload arena.
  size_t memory_bytes() const;
  // The same, by part: ("names", n), ("arena", n), ("narrow records", n), then per family
  // ("<Family> keys", n) and ("<Family> bindings", n).
  std::vector<std::pair<std::string, size_t>> memory_breakdown() const;

private:
  // The payloads of a module take about two bytes per source byte (measured over the
  // standard library): blocks of an eighth of the source length make about sixteen blocks
  // and leave at most one block's tail unused. Small stubs are most of a run's modules, so
  // the smallest block is small too: a 2 KiB floor left a seventh of their arenas unused.
  static size_t arena_block(size_t source_bytes) {
    return std::clamp<size_t>(source_bytes / 8, 512, 256 << 10);
  }
  // The stores `insert_idx` does not make inline: a slot past the end, a full array, a slot
  // already filled. Out of line (and tail-called), so the usual stores save no registers.
  template <class K>
  [[gnu::noinline]] Idx<K> insert_idx_slow(Idx<K> idx, typename Keyed<K>::Value value);
  template <class K>
  [[noreturn, gnu::cold, gnu::noinline]] void
  already_exists(Idx<K> idx, const typename Keyed<K>::Value &old,
                 const typename Keyed<K>::Value &value) const;

  Module module_;
  NameTable names_;
  SmallSet<NarrowKeyRecord> narrow_records_;
  BindingArena arena_;
  std::vector<std::pair<Idx<Key>, std::unique_ptr<std::vector<BranchInfo>>>> growing_phis_;
  FamilyTables families_;
};

// Printed forms of bindings with their table (the debug display of bindings).
std::string display_binding(const Binding &b, const BindingTable &t);
std::string display_binding_expect(const BindingExpect &b, const BindingTable &t);
template <class B> std::string display_family_binding(const B &b, const BindingTable &t);

template <class K> Idx<K> BindingTable::insert_idx(Idx<K> idx, typename Keyed<K>::Value value) {
  if (family<K>().slots.try_put(idx.position(), value)) [[likely]] {
    return idx;
  }
  return insert_idx_slow(idx, std::move(value));
}

template <class K>
Idx<K> BindingTable::insert_idx_slow(Idx<K> idx, typename Keyed<K>::Value value) {
  auto &fam = family<K>();
  size_t p = idx.position();
  if (!fam.slots.put(p, std::move(value))) [[unlikely]] {
    already_exists(idx, *fam.slots.get(p), value);
  }
  return idx;
}

template <class K>
void BindingTable::already_exists(Idx<K> idx, const typename Keyed<K>::Value &old,
                                  const typename Keyed<K>::Value &value) const {
  KeyContext ctx = key_context();
  TORVANE_FATAL("Key {} already exists with value {}, cannot insert new value {}",
                family<K>().index.idx_to_key(idx).debug(ctx), display_family_binding(old, *this),
                display_family_binding(value, *this));
}

} // namespace torvane::binding
