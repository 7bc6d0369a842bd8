/*
 * Interns narrowing records, collects the definitions of a name under one "anywhere" key, and
 * compacts and measures the finished table. While the module is walked, such a key is bound to a
 * merge whose branch list is still growing; definitions can be added to it or taken out again.
 * `freeze` replaces these merges with fixed lists and gives back spare room, so recording has to
 * be over by then.
 */
#include "lib/binding/table.h"

#include "util/check.h"

namespace torvane::binding {

// The key carries the position of its record, not the name and use themselves. The first pair gets
// 0, a different one 1, and repeating the first gives 0 again, whatever the range.
Key BindingTable::narrow_key(NameId name, TextRange range, NarrowUseLocation use) {
  Hashed<NarrowKeyRecord> rec(NarrowKeyRecord{name, use});
  size_t position;
  if (auto p = narrow_records_.get_index_of_hashed(rec)) {
    position = *p;
  } else {
    position = narrow_records_.len();
    // The lookup just missed, so the unchecked insert cannot create a duplicate, and the hash is
    // computed once for both steps.
    narrow_records_.insert_hashed_unique_unchecked(std::move(rec));
  }
  return Key::narrow(static_cast<uint32_t>(position), range);
}

void BindingTable::record_bind_in_anywhere(NameId name, TextRange range, Idx<Key> idx) {
  auto &fam = family<Key>();
  Idx<Key> a = fam.index.insert(Key::anywhere(name, range));
  fam.slots.grow_to(a.position() + 1);
  Binding *slot = fam.slots.get_mut(a.position());
  if (slot == nullptr) {
    // The binding keeps a plain pointer to the list. Holding the list through a `unique_ptr` keeps
    // its address stable when `growing_phis_` itself reallocates.
    auto &grown = growing_phis_.emplace_back(a, std::make_unique<std::vector<BranchInfo>>());
    fam.slots.store(a.position(), Binding::growing_phi(grown.second.get()));
    slot = fam.slots.get_mut(a.position());
  }
  if (!slot->is_growing_phi()) TORVANE_UNREACHABLE("");
  // The list grows in the table and becomes a fixed list when the module is finished.
  const_cast<std::vector<BranchInfo> &>(
      static_cast<const std::vector<BranchInfo> &>(slot->payload<std::vector<BranchInfo>>()))
      .push_back(BranchInfo{idx, {}});
}

void BindingTable::forget_bind_in_anywhere(NameId name, TextRange range, Idx<Key> idx) {
  auto &fam = family<Key>();
  std::optional<Idx<Key>> a = fam.index.key_to_idx(Key::anywhere(name, range));
  if (!a) return;
  Binding *slot = fam.slots.get_mut(a->position());
  if (slot == nullptr || !slot->is_growing_phi()) return;
  auto &branches = const_cast<std::vector<BranchInfo> &>(
      static_cast<const std::vector<BranchInfo> &>(slot->payload<std::vector<BranchInfo>>()));
  // Removes every entry with this value. A list emptied this way stays in its slot as a growing
  // merge.
  std::erase_if(branches, [&](const BranchInfo &b) { return b.value_key == idx; });
}

void BindingTable::freeze() {
  auto &fam = family<Key>();
  // The slots point into the lists owned by `growing_phis_`, so each must be replaced before the
  // `clear` below destroys them.
  for (auto &[idx, branches] : growing_phis_) {
    Binding *slot = fam.slots.get_mut(idx.position());
    *slot = Binding::phi(JoinStyleKind::SimpleMerge, {}, List<BranchInfo>::make(arena_, *branches));
  }
  growing_phis_.clear();
  growing_phis_.shrink_to_fit();
  names_.shrink_to_fit();
  if (narrow_records_.capacity() > narrow_records_.len())
    narrow_records_ = SmallSet<NarrowKeyRecord>(narrow_records_);
// Shrinking may move the slots, so pointers to bindings obtained earlier must not be used after
// this.
#define TORVANE_KEY_FAMILY(K, B, E)                                                                \
  family<K>().index.shrink_to_fit();                                                               \
  family<K>().slots.shrink_to_fit();
#include "lib/binding/key_kinds.def"
}

namespace {

template <class K> size_t index_bytes(const Index<K> &index) { return index.memory_bytes(); }

} // namespace

std::vector<std::pair<std::string, size_t>> BindingTable::memory_breakdown() const {
  std::vector<std::pair<std::string, size_t>> out;
  out.emplace_back("names", names_.memory_bytes());
  out.emplace_back("arena", arena_.reserved_bytes());
  // Counted by capacity, not by length, so room reserved for growth shows up until `freeze`
  // releases it.
  out.emplace_back("narrow records", narrow_records_.capacity() * (sizeof(NarrowKeyRecord) + 4));
#define TORVANE_KEY_FAMILY(K, B, E)                                                                \
  out.emplace_back(#K " keys", index_bytes(family<K>().index));                                    \
  out.emplace_back(#K " bindings", family<K>().slots.memory_bytes());
#include "lib/binding/key_kinds.def"
  return out;
}

size_t BindingTable::memory_bytes() const {
  size_t bytes = 0;
  for (const auto &[part, n] : memory_breakdown()) bytes += n;
  return bytes;
}

} // namespace torvane::binding
