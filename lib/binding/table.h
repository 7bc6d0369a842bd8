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
#include <tuple>
#include <type_traits>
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
// 16-byte binding itself; the others hold an optional record.
template <class B> class Slots {
  static constexpr bool kCompact = std::is_same_v<B, Binding> || std::is_same_v<B, BindingExpect>;

public:
  size_t len() const { return slots_.size(); }
  void reserve(size_t n) { slots_.reserve(n); }
  void grow_to(size_t n) {
    if constexpr (kCompact) {
      // Keys are mostly bound as they are issued, one slot past the end: appended inline.
      if (slots_.size() + 1 == n) {
        slots_.push_back(B::empty_slot());
      } else if (slots_.size() < n) {
        slots_.resize(n, B::empty_slot());
      }
    } else {
      if (slots_.size() < n) slots_.resize(n);
    }
  }
  const B *get(size_t position) const {
    if (position >= slots_.size()) return nullptr;
    if constexpr (kCompact) {
      return slots_[position].is_empty_slot() ? nullptr : &slots_[position];
    } else {
      return slots_[position] ? &*slots_[position] : nullptr;
    }
  }
  B *get_mut(size_t position) { return const_cast<B *>(std::as_const(*this).get(position)); }
  // Stores `value` at `position` (the slot must exist); returns whether the slot held one.
  bool store(size_t position, B value) {
    bool had;
    if constexpr (kCompact) {
      had = !slots_[position].is_empty_slot();
    } else {
      had = slots_[position].has_value();
    }
    slots_[position] = std::move(value);
    return had;
  }
  size_t memory_bytes() const { return slots_.capacity() * sizeof(Slot); }
  void shrink_to_fit() { slots_.shrink_to_fit(); }

private:
  using Slot = std::conditional_t<kCompact, B, std::optional<B>>;
  std::vector<Slot> slots_;
};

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
  // and leave at most one block's tail unused.
  static size_t arena_block(size_t source_bytes) {
    return std::clamp<size_t>(source_bytes / 8, 2048, 256 << 10);
  }
  template <class K>
  [[noreturn]] void already_exists(Idx<K> idx, const typename Keyed<K>::Value &old,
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
  auto &fam = family<K>();
  size_t p = idx.position();
  fam.slots.grow_to(p + 1);
  if (const auto *old = fam.slots.get(p)) [[unlikely]] {
    already_exists(idx, *old, value);
  }
  fam.slots.store(p, std::move(value));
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
