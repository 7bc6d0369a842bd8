// The key hasher of every small map, small set and concurrent map: `VantorHasher` (a 64-bit
// Fx-style state), the 32-bit `VantorHashValue` a map stores beside each key, and `Hashed`,
// a key paired with its hash so that a key is hashed once per chain of lookups and inserts.
//
// Mixing: state = (rotl(state, 5) ^ word) * 0x517cc1b727220a95. Integers of any width are one
// word (zero-extended); a byte run is 8-byte little-endian words, then one 4-byte word if 4 or
// more bytes remain, then one word per remaining byte; a string is its bytes and a final 0xFF
// word. The stored hash is the low 32 bits of the state, with no folding of the high half.
//
// How a type feeds the hasher (the customization point), in the order they are tried:
//   1. a member `void hash_into(VantorHasher &h) const`;
//   2. a free `void hash_into(VantorHasher &h, const T &value)` found by argument-dependent
//      lookup (declare it next to the type);
//   3. a specialization of `VantorHash<T>` with `static void hash_into(VantorHasher &, const T &)`
//      (this file has them for integers, enums, strings, pairs, tuples, optionals and
//      sequences; ordered_containers/path_hash.h adds filesystem paths).
// Equal keys must feed identical input. A type used to look up keys of another type (a
// string_view for string keys) must feed exactly what the stored key type feeds.
//
// NOTE: the hash is not resistant to crafted collisions; maps stay correct under collisions
// because every candidate is confirmed by key equality.

#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace torvane {

static_assert(std::endian::native == std::endian::little,
              "byte runs are read as little-endian words");

// The 32-bit hash stored beside every key of a small map.
class VantorHashValue {
public:
  constexpr VantorHashValue() = default;
  constexpr explicit VantorHashValue(uint32_t value) : value_(value) {}

  constexpr uint32_t get() const { return value_; }

  // The 64-bit hash under which a map's hash index files this key's position.
  constexpr uint64_t promote() const { return uint64_t{value_} * 0x9e3779b97f4a7c15ull; }

  friend constexpr bool operator==(VantorHashValue, VantorHashValue) = default;

private:
  uint32_t value_ = 0;
};

static_assert(sizeof(VantorHashValue) == 4);

class VantorHasher {
public:
  static constexpr uint64_t kMultiplier = 0x517cc1b727220a95ull;

  constexpr VantorHasher() = default;

  // One mixing step.
  constexpr void write_u64(uint64_t word) { state_ = (std::rotl(state_, 5) ^ word) * kMultiplier; }
  constexpr void write_u32(uint32_t word) { write_u64(word); }
  constexpr void write_u16(uint16_t word) { write_u64(word); }
  constexpr void write_u8(uint8_t word) { write_u64(word); }
  constexpr void write_usize(size_t word) { write_u64(word); }

  // A byte run; its length is not fed.
  //
  // PERFORMANCE: the last 0 to 3 bytes (one step each) are fed without branching on their
  // number: all three candidate steps are computed from bytes read in bounds and the right
  // state is selected, so runs of varying length do not cost a mispredicted branch each.
  void write_bytes(const void *data, size_t len) {
    const auto *p = static_cast<const unsigned char *>(data);
    if (len == 0) return;
    if (len < 4) {
      // Clamped indices stay inside the run; the extra steps are discarded below.
      tail_steps(p[0], p[len > 1 ? 1 : 0], p[len > 2 ? 2 : 0], len);
      return;
    }
    const unsigned char *end = p + len;
    while (len >= 8) {
      uint64_t word;
      std::memcpy(&word, p, 8);
      write_u64(word);
      p += 8;
      len -= 8;
    }
    if (len >= 4) {
      uint32_t word;
      std::memcpy(&word, p, 4);
      write_u64(word);
      len -= 4;
    }
    // The remaining `len` bytes are the top ones of the last four bytes of the run.
    uint32_t last;
    std::memcpy(&last, end - 4, 4);
    uint64_t tail = uint64_t{last} >> (8 * (4 - len));
    tail_steps(tail & 0xFF, (tail >> 8) & 0xFF, (tail >> 16) & 0xFF, len);
  }
  // A string: its bytes, then the 0xFF terminator word.
  void write_str(std::string_view text) {
    write_bytes(text.data(), text.size());
    write_u64(0xFF);
  }

  // Feeds any hashable value (see the file comment).
  template <typename T> void write(const T &value);

  constexpr uint64_t finish64() const { return state_; }
  constexpr VantorHashValue finish() const {
    return VantorHashValue(static_cast<uint32_t>(state_));
  }

private:
  // Feeds the first `count` (0 to 3) of b0, b1, b2, one step each.
  constexpr void tail_steps(uint64_t b0, uint64_t b1, uint64_t b2, size_t count) {
    uint64_t s0 = state_;
    uint64_t s1 = (std::rotl(s0, 5) ^ b0) * kMultiplier;
    uint64_t s2 = (std::rotl(s1, 5) ^ b1) * kMultiplier;
    uint64_t s3 = (std::rotl(s2, 5) ^ b2) * kMultiplier;
    // An indexed read rather than conditionals, which compilers turn back into branches.
    const uint64_t states[4] = {s0, s1, s2, s3};
    state_ = states[count];
  }

  uint64_t state_ = 0;
};

// Specialize for types that can neither have a member nor an ADL `hash_into` (types of std).
template <typename T, typename = void> struct VantorHash;

namespace hash_detail {
template <typename T>
concept HasMember = requires(const T &value, VantorHasher &h) {
  value.hash_into(h);
};
template <typename T>
concept HasAdl = requires(const T &value, VantorHasher &h) {
  hash_into(h, value);
};
template <typename T>
concept HasTrait = requires(const T &value, VantorHasher &h) {
  VantorHash<T>::hash_into(h, value);
};
} // namespace hash_detail

// Whether T can feed a VantorHasher.
template <typename T>
concept VantorHashable =
    hash_detail::HasMember<T> || hash_detail::HasAdl<T> || hash_detail::HasTrait<T>;

template <typename T> void VantorHasher::write(const T &value) {
  if constexpr (hash_detail::HasMember<T>) {
    value.hash_into(*this);
  } else if constexpr (hash_detail::HasAdl<T>) {
    hash_into(*this, value);
  } else {
    static_assert(hash_detail::HasTrait<T>, "type has no hash_into and no VantorHash");
    VantorHash<T>::hash_into(*this, value);
  }
}

// Whether a container keyed by `K` may be searched with a `Q`: only when both hash alike. A key
// type that hashes unlike its text (an interned name hashes its record) turns this off for text,
// so a search that could only miss fails to compile instead.
template <typename K, typename Q> inline constexpr bool kLookupCompatible = true;

// The 32-bit hash of one value, with a fresh hasher.
template <typename T> VantorHashValue vantor_hash(const T &value) {
  VantorHasher h;
  h.write(value);
  return h.finish();
}

// --- Built-in hash inputs ---------------------------------------------------------------------

// Integers (and bool and characters): one word, zero-extended (a negative number is taken as
// its unsigned bit pattern of the same width).
template <typename T> struct VantorHash<T, std::enable_if_t<std::is_integral_v<T>>> {
  static void hash_into(VantorHasher &h, T value) {
    if constexpr (std::is_same_v<T, bool>) {
      h.write_u64(value ? 1 : 0);
    } else {
      h.write_u64(static_cast<uint64_t>(static_cast<std::make_unsigned_t<T>>(value)));
    }
  }
};

// Enumerations: their number, as an integer.
template <typename T> struct VantorHash<T, std::enable_if_t<std::is_enum_v<T>>> {
  static void hash_into(VantorHasher &h, T value) {
    h.write(static_cast<std::underlying_type_t<T>>(value));
  }
};

template <> struct VantorHash<std::string_view> {
  static void hash_into(VantorHasher &h, std::string_view value) { h.write_str(value); }
};
template <> struct VantorHash<std::string> {
  static void hash_into(VantorHasher &h, const std::string &value) { h.write_str(value); }
};
// Only for looking up string keys by a literal; a `const char *` key would compare by address.
template <> struct VantorHash<const char *> {
  static void hash_into(VantorHasher &h, const char *value) { h.write_str(value); }
};
template <size_t N> struct VantorHash<char[N]> {
  static void hash_into(VantorHasher &h, const char (&value)[N]) {
    h.write_str(std::string_view(value));
  }
};

template <typename A, typename B> struct VantorHash<std::pair<A, B>> {
  static void hash_into(VantorHasher &h, const std::pair<A, B> &value) {
    h.write(value.first);
    h.write(value.second);
  }
};

template <typename... Ts> struct VantorHash<std::tuple<Ts...>> {
  static void hash_into(VantorHasher &h, const std::tuple<Ts...> &value) {
    std::apply([&h](const auto &...field) { (h.write(field), ...); }, value);
  }
};

// Absent: 0; present: 1, then the value.
template <typename T> struct VantorHash<std::optional<T>> {
  static void hash_into(VantorHasher &h, const std::optional<T> &value) {
    if (!value) {
      h.write_u64(0);
      return;
    }
    h.write_u64(1);
    h.write(*value);
  }
};

// Sequences: the length, then the elements.
template <typename T> struct VantorHash<std::span<const T>> {
  static void hash_into(VantorHasher &h, std::span<const T> value) {
    h.write_usize(value.size());
    for (const T &element : value) h.write(element);
  }
};
template <typename T, typename A> struct VantorHash<std::vector<T, A>> {
  static void hash_into(VantorHasher &h, const std::vector<T, A> &value) {
    VantorHash<std::span<const T>>::hash_into(h, std::span<const T>(value));
  }
};

// --- Hashed -------------------------------------------------------------------------------------

// A key with its 32-bit hash. K is an owned key or a reference (`Hashed<const std::string &>`,
// or a borrowed view such as `Hashed<std::string_view>` for lookups). The hash always belongs
// to the key: it is computed from the key, or taken from a map that stored it for that key.
template <typename K> class Hashed {
public:
  using Key = std::remove_cvref_t<K>;

  // Hashes the key with a fresh hasher.
  explicit Hashed(K key) : hash_(vantor_hash<Key>(key)), key_(std::forward<K>(key)) {}

  // Pairs a key with the hash already stored for it. The caller vouches that `hash` is the
  // key's hash; a wrong one makes later lookups miss.
  static Hashed with_hash(K key, VantorHashValue hash) {
    return Hashed(hash, std::forward<K>(key));
  }

  VantorHashValue hash() const { return hash_; }
  const Key &key() const { return key_; }
  // Releases the owned key.
  K into_key() && { return std::forward<K>(key_); }

  // A cheap borrowed copy.
  Hashed<const Key &> as_ref() const { return Hashed<const Key &>::with_hash(key_, hash_); }

  friend bool operator==(const Hashed &a, const Hashed &b) {
    return a.hash_ == b.hash_ && a.key_ == b.key_;
  }

private:
  Hashed(VantorHashValue hash, K key) : hash_(hash), key_(std::forward<K>(key)) {}

  VantorHashValue hash_;
  K key_;
};

// Deduction helpers: `hashed(std::string("x"))` owns, `hashed_ref(key)` borrows.
template <typename K> Hashed<std::remove_cvref_t<K>> hashed(K &&key) {
  return Hashed<std::remove_cvref_t<K>>(std::forward<K>(key));
}
template <typename K> Hashed<const K &> hashed_ref(const K &key) { return Hashed<const K &>(key); }

} // namespace torvane
