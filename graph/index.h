// Dense numbering of keys. `Index<K>` gives each distinct key the number of its first
// insertion, counting from 1 (`Idx<K>`); keys are never removed, so numbers never change.
// `IndexMap<K, V>` is a per-key table beside an index: one optional value per Idx, reached by
// array access. A module's binding table keeps one Index per key family, and every later stage
// refers to a key by its Idx.
//
//   Index<Key> keys;
//   Idx<Key> a = keys.insert(key);     // 1, 2, ... or the existing number
//   keys.idx_to_key(a);                // fatal when out of range
//   IndexMap<Key, Binding> bindings;   bindings.insert(a, binding);  bindings.get_exists(a);

#pragma once

#include "ordered_containers/debug.h"
#include "ordered_containers/hash.h"
#include "ordered_containers/small_set.h"
#include "util/check.h"

#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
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

  // The key's number: the existing one for a key already present (the argument is dropped),
  // else the next one. More than 2^32 - 1 keys is fatal.
  Idx<K> insert(K key) { return insert_hashed(Hashed<K>(std::move(key))); }
  Idx<K> insert_hashed(Hashed<K> key) {
    if (auto p = keys_.get_index_of_hashed(key)) return Idx<K>::from_position(*p);
    size_t p = keys_.len();
    if (p >= UINT32_MAX) index_detail::none_unwrapped();
    keys_.insert_hashed_unique_unchecked(std::move(key));
    return Idx<K>::from_position(p);
  }

  template <typename Q> std::optional<Idx<K>> key_to_idx(const Q &key) const {
    if (auto p = keys_.get_index_of(key)) return Idx<K>::from_position(*p);
    return std::nullopt;
  }
  // The same with the key's hash given (the key is not hashed again).
  template <typename Q> std::optional<Idx<K>> key_to_idx_hashed(const Hashed<Q> &key) const {
    if (auto p = keys_.get_index_of_hashed(key)) return Idx<K>::from_position(*p);
    return std::nullopt;
  }

  // Fatal ("called `Option::unwrap()` on a `None` value") beyond the length.
  const K &idx_to_key(Idx<K> idx) const {
    const K *key = keys_.get_index(idx.position());
    if (!key) index_detail::none_unwrapped();
    return *key;
  }

  size_t len() const { return keys_.len(); }
  bool empty() const { return keys_.empty(); }

  // Room for `additional` more keys without growing.
  void reserve(size_t additional) { keys_.reserve(additional); }
  // Gives back the room beyond the keys held; numbers and stored hashes are kept (no key is
  // hashed again).
  void shrink_to_fit() {
    if (keys_.capacity() == keys_.len()) return;
    // A copy is sized to the keys and takes the hash index over whole (it grew with the keys,
    // so it is no larger than a fresh one), instead of filing each key again.
    SmallSet<K> fresh(keys_);
    keys_ = std::move(fresh);
  }

  // (Idx, key) pairs in insertion order, from Idx 1 upwards.
  class Items {
  public:
    class iterator {
    public:
      iterator(typename SmallSet<K>::iterator it, uint32_t idx) : it_(it), idx_(idx) {}
      std::pair<Idx<K>, const K &> operator*() const { return {Idx<K>::new_(idx_), *it_}; }
      iterator &operator++() {
        ++it_;
        ++idx_;
        return *this;
      }
      friend bool operator==(const iterator &a, const iterator &b) { return a.it_ == b.it_; }

    private:
      typename SmallSet<K>::iterator it_;
      uint32_t idx_;
    };
    explicit Items(const SmallSet<K> &keys) : keys_(&keys) {}
    iterator begin() const { return iterator(keys_->begin(), 1); }
    iterator end() const { return iterator(keys_->end(), static_cast<uint32_t>(keys_->len() + 1)); }
    size_t size() const { return keys_->len(); }

  private:
    const SmallSet<K> *keys_;
  };
  Items items() const { return Items(keys_); }

  const SmallSet<K> &keys() const { return keys_; }

private:
  SmallSet<K> keys_;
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
