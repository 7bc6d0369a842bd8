// `KeyTables`: how the walk writes and reads the module's binding tables. The tables belong to
// the `Bindings` being built (`BindingTable`, table.h); this is the walk's one way into them:
// issuing keys (their binding stored at once, or promised and stored later), reading back a
// stored binding, making payloads in the module's arena, and the merge keys.
//
// What it owns is the index of the merge keys made so far: the ranges under which a `Key::Phi`
// exists. Most merges happen at a range where none was ever made, and this set answers that
// without building and hashing a key per name.
//
// It reaches nothing but the table: no scopes, no flows, no errors.

#pragma once

#include "lib/binding/table.h"
#include "ordered_containers/small_set.h"

#include <utility>
#include <vector>

namespace torvane::binding {

class KeyTables {
public:
  explicit KeyTables(BindingTable &table) : table_(table) {}
  KeyTables(const KeyTables &) = delete;
  KeyTables &operator=(const KeyTables &) = delete;

  BindingTable &table() { return table_; }
  const BindingTable &table() const { return table_; }
  BindingArena &arena() { return table_.arena(); }

  // ---- Keys and their bindings
  // The key's Idx (the existing one for an equal key); its binding is stored later
  // (`insert_idx`).
  template <class K> Idx<K> idx_for_promise(K key) {
    return table_.family<K>().index.insert(std::move(key));
  }
  // The key's Idx, with its binding stored there.
  template <class K> Idx<K> insert(K key, typename Keyed<K>::Value v) {
    return table_.insert(std::move(key), std::move(v));
  }
  // Stores the binding of a key issued before; a second binding for one key is fatal.
  template <class K> Idx<K> insert_idx(Idx<K> idx, typename Keyed<K>::Value v) {
    return table_.insert_idx(idx, std::move(v));
  }
  Idx<Key> key_idx(const Key &key) { return table_.family<Key>().index.insert(key); }
  // The binding stored for a key so far, or null.
  const Binding *binding_at(Idx<Key> idx) const {
    return table_.family<Key>().slots.get(idx.position());
  }
  // Whether the binding at `idx` defines a class that has type parameters.
  bool class_object_is_generic(Idx<Key> idx) const;
  Key narrow_key(NameId name, TextRange range, NarrowUseLocation use) {
    return table_.narrow_key(name, range, use);
  }

  // ---- Payloads in the module's arena
  template <class T, class... Args> const T *box(Args &&...args) {
    return arena().make<T>(std::forward<Args>(args)...);
  }
  template <class T> List<T> list(std::vector<T> items) {
    return List<T>::make(arena(), std::move(items));
  }

  // ---- Merge keys
  // The `Key::Phi` of a name at a merge's range, made when new.
  Idx<Key> phi_key(NameId name, TextRange range) {
    note_phi_range(range);
    return key_idx(Key::phi(name, range));
  }
  // Whether any name has a `Key::Phi` at this range. A merge asks once per name it joins, and
  // once one name has its key the others ask about the same range: the last range filed
  // answers without hashing.
  bool has_phi_at(TextRange range) const {
    return (last_phi_range_set_ && range == last_phi_range_) || phi_ranges_.contains(range);
  }
  // The name's `Key::Phi` at this range, when one was made.
  OptIdx<Key> existing_phi(NameId name, TextRange range) const {
    if (!has_phi_at(range)) return {};
    return table_.family<Key>().index.key_to_idx(Key::phi(name, range));
  }
  // The same two steps for a key hashed once by the caller: a merge looks the name's key up
  // and makes it when missing.
  OptIdx<Key> existing_phi_hashed(const Hashed<Key> &phi) const {
    return table_.family<Key>().index.key_to_idx_hashed(phi.as_ref());
  }
  Idx<Key> phi_key_hashed(const Hashed<Key> &phi, TextRange range) {
    note_phi_range(range);
    return table_.family<Key>().index.insert_hashed(phi);
  }

private:
  void note_phi_range(TextRange range) {
    // The names of one merge file the same range one after another.
    if (last_phi_range_set_ && range == last_phi_range_) return;
    phi_ranges_.insert(range);
    last_phi_range_ = range;
    last_phi_range_set_ = true;
  }

  BindingTable &table_;
  // Ranges are only ever added, so the last one filed stays a right answer.
  SmallSet<TextRange> phi_ranges_;
  TextRange last_phi_range_;
  bool last_phi_range_set_ = false;
};

} // namespace torvane::binding
