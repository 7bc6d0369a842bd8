// Dense numbering of keys. `Index<K>` gives each distinct key the number of its first
// insertion, counting from 1 (`Idx<K>`); keys are never removed, so numbers never change.
// `IndexMap<K, V>` is a per-key table beside an index: one optional value per Idx, reached by
// array access. A module's binding table keeps one Index per key family, and every later stage
// refers to a key by its Idx.
//
// A finished table is looked up for the rest of the run and rarely grows again, so
// `shrink_to_fit` also moves a table of more than 16 keys (and fewer than 65,536) into a frozen
// form: the keys in one exact array, found through a table of 16-bit positions probed like the
// sets' own hash index (a control byte per slot, a group at a time). That costs 3 bytes a slot
// instead of 5, and the keys' stored hashes are dropped: a lookup needs only the control byte
// and the key, and a table is thawed rarely enough to hash its keys again then. Inserting a
// new key thaws it back into a set.
//
//   Index<Key> keys;
//   Idx<Key> a = keys.insert(key);     // 1, 2, ... or the existing number
//   keys.idx_to_key(a);                // fatal when out of range
//   IndexMap<Key, Binding> bindings;   bindings.insert(a, binding);  bindings.get_exists(a);

#pragma once

#include "ordered_containers/debug.h"
#include "ordered_containers/hash.h"
#include "ordered_containers/internal/index_table.h"
#include "ordered_containers/small_set.h"
#include "util/check.h"

#include <fmt/format.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

namespace torvane {

namespace index_detail {
std::string demangled_name(const std::type_info &type);
[[noreturn]] void none_unwrapped();

template <typename K>
concept HasQualifiedName = requires {
  { K::kQualifiedName } -> std::convertible_to<std::string_view>;
};

// The slot table of a frozen Index: `cells` holds the 16-bit positions of the slots, then the
// control bytes (one per slot, EMPTY or the top seven bits of the index hash, plus a mirrored
// copy of the first group so that a group load never wraps). At most 7/8 of the slots are
// filled.
class FrozenSlots {
public:
  static constexpr size_t kMaxKeys = 65535;

  FrozenSlots() = default;
  // Files positions 0 to n - 1 (n at most kMaxKeys, more than a group) under their hashes.
  // `index`, when given, is the hash index of the set that held them (positions 0 to n - 1
  // exactly): when it has the slot count wanted here, its slots are copied instead.
  FrozenSlots(const uint32_t *hashes, size_t n, const IndexTable *index = nullptr);

  template <typename Eq> [[gnu::always_inline]] size_t find(VantorHashValue hash, Eq &&eq) const {
    const uint64_t index_hash = hash.promote();
    const uint8_t tag = static_cast<uint8_t>(index_hash >> 57);
    const uint16_t *slots = cells_.data();
    const uint8_t *ctrl = ctrl_bytes();
    size_t pos = static_cast<size_t>(index_hash) & mask_;
    size_t stride = 0;
    for (;;) {
      Group group = Group::load(ctrl + pos);
      for (auto bits = group.match_byte(tag); bits != 0; bits &= bits - 1) {
        size_t slot = (pos + Group::lowest(bits)) & mask_;
        if constexpr (!Group::kExactMatch) {
          if (ctrl[slot] != tag) continue;
        }
        if (eq(slots[slot])) return slots[slot];
      }
      if (group.match_empty() != 0) return kNotFound;
      stride += Group::kWidth;
      pos = (pos + stride) & mask_;
    }
  }

  size_t buckets() const { return mask_ + 1; }
  size_t memory_bytes() const { return cells_.capacity() * sizeof(uint16_t); }

private:
  static constexpr size_t kMirror = 16; // enough for either group width
  const uint8_t *ctrl_bytes() const {
    return reinterpret_cast<const uint8_t *>(cells_.data() + buckets());
  }

  std::vector<uint16_t> cells_;
  size_t mask_ = 0;
};
} // namespace index_detail

// The qualified name a key type shows in Idx's debug form: `K::kQualifiedName` when the type
// declares one (the binding keys do: "torvane::binding::binding::Key"), else its C++ name.
template <typename K> std::string key_type_name() {
  if constexpr (index_detail::HasQualifiedName<K>) {
    return std::string(K::kQualifiedName);
  } else {
    return index_detail::demangled_name(typeid(K));
  }
}

// The number of a key in its Index: 1-based, never 0, so an optional Idx costs nothing more.
template <typename K> class Idx {
public:
  static constexpr Idx new_(uint32_t idx) { return Idx(idx); }
  // From a 0-based position.
  static constexpr Idx from_position(size_t position) {
    return Idx(static_cast<uint32_t>(position + 1));
  }

  constexpr uint32_t idx() const { return idx_; }
  constexpr size_t position() const { return idx_ - 1; }

  friend constexpr bool operator==(Idx, Idx) = default;
  friend constexpr auto operator<=>(Idx, Idx) = default;
  void hash_into(VantorHasher &h) const { h.write_u32(idx_); }

  // Idx { idx: 5, phantom: PhantomData<torvane::binding::binding::Key> }
  void debug_fmt(DebugFormatter &f) const {
    struct Phantom {
      void debug_fmt(DebugFormatter &f) const {
        f.write_fmt("PhantomData<{}>", key_type_name<K>());
      }
    };
    f.debug_struct("Idx").field("idx", idx_).field("phantom", Phantom{}).finish();
  }

private:
  constexpr explicit Idx(uint32_t idx) : idx_(idx) {}
  uint32_t idx_;
};

template <typename K> class Index {
public:
  Index() = default;
  Index(const Index &other)
      : keys_(other.keys_),
        frozen_(other.frozen_ ? std::make_unique<Frozen>(*other.frozen_) : nullptr) {}
  Index &operator=(const Index &other) {
    if (this != &other) *this = Index(other);
    return *this;
  }
  Index(Index &&) noexcept = default;
  Index &operator=(Index &&) noexcept = default;

  // The key's number: the existing one for a key already present (the argument is dropped),
  // else the next one. More than 2^32 - 1 keys is fatal.
  Idx<K> insert(K key) { return insert_hashed(Hashed<K>(std::move(key))); }
  Idx<K> insert_hashed(Hashed<K> key) {
    if (frozen_) [[unlikely]] {
      if (auto found = as_idx(frozen_->find(key.hash(), key.key()))) return *found;
      thaw();
    }
    if (keys_.len() >= UINT32_MAX) [[unlikely]] {
      if (size_t at = keys_.position_of_hashed(key); at != index_detail::kNotFound) {
        return Idx<K>::from_position(at);
      }
      index_detail::none_unwrapped();
    }
    return Idx<K>::from_position(keys_.find_or_insert_hashed(std::move(key)).position);
  }

  // PERFORMANCE: forced inline: out of line, the optional came back through memory as a word
  // and a byte read together, which stalls the load.
  template <typename Q>
  [[gnu::always_inline]] std::optional<Idx<K>> key_to_idx(const Q &key) const {
    if (frozen_) return as_idx(frozen_->find(vantor_hash(key), key));
    if (auto p = keys_.get_index_of(key)) return Idx<K>::from_position(*p);
    return std::nullopt;
  }
  // The same with the key's hash given (the key is not hashed again).
  template <typename Q>
  [[gnu::always_inline]] std::optional<Idx<K>> key_to_idx_hashed(const Hashed<Q> &key) const {
    if (frozen_) return as_idx(frozen_->find(key.hash(), key.key()));
    return as_idx(keys_.position_of_hashed(key));
  }

  // Fatal ("called `Option::unwrap()` on a `None` value") beyond the length.
  const K &idx_to_key(Idx<K> idx) const {
    const K *key = key_at(idx.position());
    if (!key) index_detail::none_unwrapped();
    return *key;
  }

  size_t len() const { return frozen_ ? frozen_->keys.size() : keys_.len(); }
  bool empty() const { return len() == 0; }

  // Room for `additional` more keys without growing.
  void reserve(size_t additional) {
    if (frozen_) thaw();
    keys_.reserve(additional);
  }
  // Gives back the room beyond the keys held, and freezes a table with a hash index (see
  // above); numbers are kept and no key is hashed again.
  void shrink_to_fit() {
    if (frozen_) return;
    if (keys_.has_index() && keys_.len() > kScanLimit &&
        keys_.len() <= index_detail::FrozenSlots::kMaxKeys) {
      freeze();
      return;
    }
    if (keys_.has_index() && keys_.len() <= kScanLimit) {
      // An index made ahead of the keys (a reservation) is dropped: a scan finds these.
      SmallSet<K> scanned = SmallSet<K>::with_capacity(keys_.len());
      for (auto member : keys_.iter_hashed()) {
        scanned.insert_hashed_unique_unchecked(
            Hashed<K>::with_hash(K(member.key()), member.hash()));
      }
      keys_ = std::move(scanned);
      return;
    }
    if (keys_.capacity() == keys_.len()) return;
    // A copy is sized to the keys and takes the hash index over whole (it grew with the keys,
    // so it is no larger than a fresh one), instead of filing each key again.
    SmallSet<K> fresh(keys_);
    keys_ = std::move(fresh);
  }
  // Whether lookups go through the frozen table (for tests and diagnostics).
  bool frozen() const { return frozen_ != nullptr; }
  // Whether lookups go through a hash index of either form rather than a scan.
  bool has_hash_index() const { return frozen_ || keys_.has_index(); }

  // Bytes held for the keys, their hashes and the lookup table.
  size_t memory_bytes() const {
    if (frozen_) {
      return frozen_->keys.capacity() * sizeof(K) + frozen_->slots.memory_bytes();
    }
    size_t bytes = keys_.capacity() * (sizeof(K) + sizeof(uint32_t));
    if (keys_.has_index()) bytes += keys_.capacity() * 2 * sizeof(uint32_t);
    return bytes;
  }

  // (Idx, key) pairs in insertion order, from Idx 1 upwards.
  class Items {
  public:
    class iterator {
    public:
      iterator(const Index *index, uint32_t idx) : index_(index), idx_(idx) {}
      std::pair<Idx<K>, const K &> operator*() const {
        return {Idx<K>::new_(idx_), *index_->key_at(idx_ - 1)};
      }
      iterator &operator++() {
        ++idx_;
        return *this;
      }
      friend bool operator==(const iterator &a, const iterator &b) { return a.idx_ == b.idx_; }

    private:
      const Index *index_;
      uint32_t idx_;
    };
    explicit Items(const Index &index) : index_(&index) {}
    iterator begin() const { return iterator(index_, 1); }
    iterator end() const { return iterator(index_, static_cast<uint32_t>(index_->len() + 1)); }
    size_t size() const { return index_->len(); }

  private:
    const Index *index_;
  };
  Items items() const { return Items(*this); }

private:
  static constexpr size_t kScanLimit = 16;

  struct Frozen {
    std::vector<K> keys;
    index_detail::FrozenSlots slots;

    template <typename Q> size_t find(VantorHashValue hash, const Q &key) const {
      return slots.find(hash,
                        [&](uint16_t p) { return small_map_detail::key_equal(keys[p], key); });
    }
  };

  static std::optional<Idx<K>> as_idx(size_t position) {
    if (position == index_detail::kNotFound) return std::nullopt;
    return Idx<K>::from_position(position);
  }
  const K *key_at(size_t position) const {
    if (frozen_) return position < frozen_->keys.size() ? &frozen_->keys[position] : nullptr;
    return keys_.get_index(position);
  }

  void freeze() {
    auto frozen = std::make_unique<Frozen>();
    // The slots are filed from the set's stored hashes (one dense array) before the keys move
    // out: taking them out of the set frees its index and its hashes. Keys that copy as bytes
    // are copied in one pass, others are moved out one by one.
    const uint32_t *hashes = small_map_detail::raw_hashes(keys_.as_map().entries().hashes());
    frozen->slots = index_detail::FrozenSlots(hashes, keys_.len(), keys_.as_map().index());
    if constexpr (std::is_trivially_copyable_v<K>) {
      frozen->keys.assign(keys_.begin(), keys_.end());
    } else {
      frozen->keys.reserve(keys_.len());
      auto members = std::move(keys_).into_iter();
      while (auto key = members.next_key()) frozen->keys.push_back(std::move(*key));
    }
    keys_ = SmallSet<K>();
    frozen_ = std::move(frozen);
  }
  void thaw() {
    std::unique_ptr<Frozen> frozen = std::move(frozen_);
    SmallSet<K> keys = SmallSet<K>::with_capacity(frozen->keys.size() + 1);
    for (K &key : frozen->keys) keys.insert_hashed_unique_unchecked(Hashed<K>(std::move(key)));
    keys_ = std::move(keys);
  }

  SmallSet<K> keys_;
  // Set (and `keys_` empty) once frozen.
  std::unique_ptr<Frozen> frozen_;
};

template <typename K, typename V> class IndexMap {
public:
  IndexMap() = default;

  // Stores the value at idx and returns what was there; the array grows with empty slots as
  // needed.
  std::optional<V> insert(Idx<K> idx, V value) {
    size_t p = idx.position();
    if (p < slots_.size()) {
      std::optional<V> old = std::exchange(slots_[p], std::optional<V>(std::move(value)));
      return old;
    }
    slots_.resize(p + 1);
    slots_[p] = std::move(value);
    return std::nullopt;
  }

  // Fatal ("called `Option::unwrap()` on a `None` value") beyond the array or at an empty
  // slot.
  const V &get_exists(Idx<K> idx) const {
    const V *v = get(idx);
    if (!v) index_detail::none_unwrapped();
    return *v;
  }
  V &get_exists_mut(Idx<K> idx) {
    V *v = get_mut(idx);
    if (!v) index_detail::none_unwrapped();
    return *v;
  }
  const V *get(Idx<K> idx) const {
    size_t p = idx.position();
    if (p >= slots_.size() || !slots_[p]) return nullptr;
    return &*slots_[p];
  }
  V *get_mut(Idx<K> idx) {
    size_t p = idx.position();
    if (p >= slots_.size() || !slots_[p]) return nullptr;
    return &*slots_[p];
  }

  // The number of slots (filled or not).
  size_t len() const { return slots_.size(); }
  void reserve(size_t n) { slots_.reserve(n); }

private:
  std::vector<std::optional<V>> slots_;
};

} // namespace torvane

// "{}" and "{:#}" print the debug form; "x"/"X" print the number in hexadecimal inside it.
template <typename K> struct fmt::formatter<torvane::Idx<K>> {
  bool pretty = false;
  char hex = 0;
  constexpr auto parse(format_parse_context &ctx) {
    auto it = ctx.begin();
    while (it != ctx.end() && *it != '}') {
      if (*it == '#') pretty = true;
      if (*it == 'x' || *it == 'X') hex = *it;
      ++it;
    }
    return it;
  }
  auto format(torvane::Idx<K> idx, format_context &ctx) const {
    std::string number = hex == 'x'   ? fmt::format("{:x}", idx.idx())
                         : hex == 'X' ? fmt::format("{:X}", idx.idx())
                                      : fmt::format("{}", idx.idx());
    std::string name = torvane::key_type_name<K>();
    if (pretty) {
      return fmt::format_to(ctx.out(), "Idx {{\n    idx: {},\n    phantom: PhantomData<{}>,\n}}",
                            number, name);
    }
    return fmt::format_to(ctx.out(), "Idx {{ idx: {}, phantom: PhantomData<{}> }}", number, name);
  }
};
