// `NameReads`: what the walk records of the names it reads, for the questions asked after the
// read and for the bindings chosen once the module is walked. Each read keeps the binding it
// found at its range (`read_at`, `binding_idx_at`). A read whose own binding depends on what
// the rest of the module does (whether the value it reads is pinned by its first use, whether
// it names a type alias, an implicit alias used as a type) is deferred, and `resolve` binds
// every deferred read when the walk is over.
//
// It owns both records; it writes only the binding tables it is handed.

#pragma once

#include "lib/binding/key_tables.h"
#include "ordered_containers/small_set.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace torvane::binding {

// A name read whose binding is chosen after the walk.
struct DeferredBoundName {
  uint8_t usage_kind = 0; // 0, 1: flow reads; 2: other reads; 3: may name a type alias
  OptIdx<Key> pin_idx;
  bool check_implicit_alias = false;
  Idx<Key> bound_idx = Idx<Key>::new_(1);
  Idx<Key> found_idx = Idx<Key>::new_(1);
  bool promote = false;
};

// The binding a read found, and the value it reads through it (when that differs).
struct NameRead {
  Idx<Key> idx;
  OptIdx<Key> value_idx;
};

class NameReads {
public:
  // Records the read whose own key is `bound` (its `Key::bound_name`); a second record there
  // replaces the first.
  void record(Idx<Key> bound, NameRead read) {
    // Keys are issued in order, so nearly every read lands past the end: the slots fill the
    // room already reserved in one step rather than one read at a time.
    if (bound.position() >= reads_.size())
      reads_.resize(std::max<size_t>(bound.position() + 1, reads_.capacity()));
    reads_[bound.position()] = Slot{read.idx, read.value_idx};
  }
  // Room for `keys` keys of the main family and `deferred` deferred reads without growing.
  void reserve(size_t keys, size_t deferred) {
    reads_.reserve(keys);
    deferred_.reserve(deferred);
  }
  // The read at a name's range, or none when none was recorded there.
  std::optional<NameRead> read_at(const KeyTables &keys, TextRange range) const {
    std::optional<Idx<Key>> bound =
        keys.table().family<Key>().index.key_to_idx(Key::bound_name(range));
    if (!bound || bound->position() >= reads_.size()) return std::nullopt;
    const Slot &s = reads_[bound->position()];
    if (!s.idx) return std::nullopt;
    return NameRead{*s.idx, s.value_idx};
  }
  // The value a read at this range reads, else the binding it found.
  OptIdx<Key> binding_idx_at(const KeyTables &keys, TextRange range) const {
    std::optional<NameRead> r = read_at(keys, range);
    if (!r) return {};
    return r->value_idx ? r->value_idx : OptIdx<Key>(r->idx);
  }

  void defer(TextRange range, DeferredBoundName read) { deferred_.emplace_back(range, read); }
  // The latest deferred read at `range` reads `found` instead (a read that stands for an error).
  void redirect_latest(TextRange range, Idx<Key> found) {
    for (auto it = deferred_.rbegin(); it != deferred_.rend(); ++it) {
      if (it->first == range) {
        it->second.found_idx = found;
        return;
      }
    }
  }
  // Binds every deferred read, in the order of the reads.
  void resolve(KeyTables &keys) const;
  // The deferred reads of module-level names from inside functions, as a bit per position of
  // the read's key (a word of 64 positions each, up to the last such read's).
  void promoted_reads_into(std::vector<uint64_t> &out) const {
    for (const auto &[range, d] : deferred_) {
      if (!d.promote) continue;
      const size_t position = d.bound_idx.position();
      if (position / 64 >= out.size()) out.resize(position / 64 + 1);
      out[position / 64] |= uint64_t{1} << (position % 64);
    }
  }

private:
  // By the position of the read's own key: every read has one, so a dense list serves where a
  // table hashed by range would file each read a second time.
  struct Slot {
    OptIdx<Key> idx; // none: no read recorded at this key
    OptIdx<Key> value_idx;
  };
  std::vector<Slot> reads_;
  std::vector<std::pair<TextRange, DeferredBoundName>> deferred_;
};

// Why an assigned value cannot stand for a type when its name is used as one (an implicit
// type alias): "Function call", "Dict literal", ...; empty when it can.
std::string_view implicit_alias_problem(const py::Expr &value);

} // namespace torvane::binding
