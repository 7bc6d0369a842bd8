// `SmallMap<K, V>`: the insertion-ordered hash map that holds nearly every table of the
// checker. Four machine words: the entry storage (`VecMap`, one `Vec2` block holding the
// entries and, in a parallel array, each key's 32-bit `VantorHashValue`) and a pointer to the
// optional hash index.
//
//   - Up to 16 entries a key is found by scanning the dense array of stored hashes and
//     comparing keys only where a hash matches; an empty map allocates nothing.
//   - The 17th entry (or a capacity request for more than 16) builds the hash index, an
//     open-addressing table of positions (internal/index_table.h). Once built it stays for the
//     life of the map, also when removals bring it back to 16 entries or fewer; from then on
//     every lookup goes through it. Whether a map has an index, not its length, decides.
//   - Iteration follows insertion order. Inserting a key that is present replaces its value in
//     place: the entry keeps its position and the key object that arrived first.
//   - Keys are hashed once: `Hashed` carries the hash through lookups and inserts, the map
//     stores it, and growth of the storage or of the index never hashes a key again.
//   - Equality ignores order. Ordering compares the lengths, then the entries pairwise in
//     order. Hashing is independent of order, so that equal maps hash alike.
//
// Lookups take any key form Q that compares with K (`k == q`) and feeds the hasher exactly
// like K (a std::string_view for std::string keys). The `_hashed` forms take the key with its
// precomputed hash.
//
// NOTE: a reference or pointer into the map is valid only until the map is next modified;
// positions stay valid across appends and change only through removal.
//
// Debug rendering and printing: ordered_containers/debug.h; JSON: ordered_containers/json.h.

#pragma once

#include "ordered_containers/hash.h"
#include "ordered_containers/internal/index_table.h"
#include "ordered_containers/vec2.h"

#include <compare>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Tells the optimizer an invariant it cannot see (checked in debug builds).
#ifdef NDEBUG
#define TORVANE_SMALL_MAP_ASSUME(cond)                                                             \
  do {                                                                                             \
    if (!(cond)) __builtin_unreachable();                                                          \
  } while (false)
#else
#define TORVANE_SMALL_MAP_ASSUME(cond)                                                             \
  do {                                                                                             \
    if (!(cond)) __builtin_trap();                                                                 \
  } while (false)
#endif

namespace torvane {

// The value of a set's entries: no data, no room.
struct Empty {
  void hash_into(VantorHasher &) const {}
  friend constexpr bool operator==(Empty, Empty) { return true; }
  friend constexpr std::strong_ordering operator<=>(Empty, Empty) {
    return std::strong_ordering::equal;
  }
};

// One entry of the storage, as iteration yields it: `for (auto &[key, value] : map)`. A set's
// entries (V = Empty) are the key alone.
// NOTE: never change a key in place; its stored hash and the map's uniqueness depend on it.
template <typename K, typename V> struct Bucket {
  template <typename KK, typename VV>
  Bucket(KK &&k, VV &&v) : key(std::forward<KK>(k)), value(std::forward<VV>(v)) {}

  K key;
  [[no_unique_address]] V value;
};

template <typename K, typename V>
struct is_trivially_relocatable<Bucket<K, V>>
    : std::bool_constant<is_trivially_relocatable_v<K> && is_trivially_relocatable_v<V>> {};

// The stored key and value of one entry, as insertion returns them.
template <typename K, typename V> struct EntryRef {
  const K &key;
  V &value;
};

// Where a find-or-insert left its key: the position of the equal key already present
// (`inserted` false) or of the entry it appended.
struct InsertPosition {
  size_t position;
  bool inserted;
};

namespace small_map_detail {

using index_detail::IndexTable;
using index_detail::kNotFound;

// Lengths at or below this are searched by scanning the stored hashes.
inline constexpr size_t kScanLimit = 16;

// kLiveLanes[n]: the low n bits set, for masking off the hashes read past a length n.
inline constexpr uint32_t kLiveLanes[kScanLimit + 1] = {0x0,   0x1,    0x3,    0x7,    0xF,   0x1F,
                                                        0x3F,  0x7F,   0xFF,   0x1FF,  0x3FF, 0x7FF,
                                                        0xFFF, 0x1FFF, 0x3FFF, 0x7FFF, 0xFFFF};

// Index upkeep after an append made the length `len`: file the new position in the index, or
// build the index when the length has just become 17.
void after_append_slow(IndexTable *&index, const uint32_t *hashes, size_t len);
// Builds a fresh index with room for `capacity` positions holding positions 0 to len - 1,
// replacing (and freeing) any previous one.
void create_index(IndexTable *&index, size_t capacity, const uint32_t *hashes, size_t len);
// Index side of reserving room for `additional` more entries.
void reserve_index(IndexTable *&index, size_t additional, const uint32_t *hashes, size_t len);
// Fatal: an operation used in the wrong state (a vacant entry's value, an occupied one's
// insert, an index search in a map without an index).
[[noreturn]] void misuse(const char *what);

inline const uint32_t *raw_hashes(const VantorHashValue *hashes) {
  return reinterpret_cast<const uint32_t *>(hashes);
}

// Projections for the iterators over a map's storage.
template <typename K, typename V> struct EntryProj {
  template <typename B> static B &get(B &bucket, VantorHashValue) { return bucket; }
};
template <typename K> struct KeyProj {
  using Ref = const K &;
  template <typename B> static Ref get(B &bucket, VantorHashValue) { return bucket.key; }
};
template <typename V> struct ValueProj {
  using Ref = V &;
  template <typename B> static Ref get(B &bucket, VantorHashValue) { return bucket.value; }
};
template <typename K> struct HashedProj {
  using Ref = Hashed<const K &>;
  template <typename B> static Ref get(B &bucket, VantorHashValue hash) {
    return Hashed<const K &>::with_hash(bucket.key, hash);
  }
};

// Walks the storage in position order (random access by position).
template <typename B, typename Proj> class Iter {
public:
  using difference_type = std::ptrdiff_t;
  using reference = decltype(Proj::get(std::declval<B &>(), VantorHashValue()));
  using value_type = std::remove_cvref_t<reference>;
  using iterator_category =
      std::conditional_t<std::is_reference_v<reference>, std::random_access_iterator_tag,
                         std::input_iterator_tag>;

  Iter() = default;
  Iter(B *bucket, const VantorHashValue *hash) : bucket_(bucket), hash_(hash) {}

  reference operator*() const { return Proj::get(*bucket_, *hash_); }
  auto operator->() const requires std::is_reference_v<reference> { return &**this; }
  reference operator[](difference_type n) const { return *(*this + n); }

  Iter &operator++() { return *this += 1; }
  Iter operator++(int) {
    Iter old = *this;
    ++*this;
    return old;
  }
  Iter &operator--() { return *this -= 1; }
  Iter operator--(int) {
    Iter old = *this;
    --*this;
    return old;
  }
  Iter &operator+=(difference_type n) {
    bucket_ += n;
    hash_ += n;
    return *this;
  }
  Iter &operator-=(difference_type n) { return *this += -n; }
  friend Iter operator+(Iter it, difference_type n) { return it += n; }
  friend Iter operator+(difference_type n, Iter it) { return it += n; }
  friend Iter operator-(Iter it, difference_type n) { return it -= n; }
  friend difference_type operator-(const Iter &a, const Iter &b) { return a.bucket_ - b.bucket_; }
  friend bool operator==(const Iter &a, const Iter &b) { return a.bucket_ == b.bucket_; }
  friend auto operator<=>(const Iter &a, const Iter &b) { return a.bucket_ <=> b.bucket_; }

private:
  B *bucket_ = nullptr;
  const VantorHashValue *hash_ = nullptr;
};

template <typename It> class Range {
public:
  Range(It first, It last, size_t size) : first_(first), last_(last), size_(size) {}
  It begin() const { return first_; }
  It end() const { return last_; }
  size_t size() const { return size_; }

private:
  It first_;
  It last_;
  size_t size_;
};

// The lower bound of a sequence's length, for sizing a map built from it: its size when it
// has one, its own `size_hint()` when it announces one, else 0.
template <typename R> size_t size_hint(const R &range) {
  if constexpr (requires { range.size_hint(); }) {
    return range.size_hint();
  } else if constexpr (requires { std::size(range); }) {
    return static_cast<size_t>(std::size(range));
  } else {
    return 0;
  }
}

// Key equality during lookups: the key type's own ==, except that texts compare by length and
// bytes inline (a lookup's hash has already matched, so the texts are nearly always equal).
template <typename A, typename B> bool key_equal(const A &stored, const B &probe) {
  return stored == probe;
}
bool text_equal_slow(const char *a, const char *b, size_t n);
inline bool text_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const size_t n = a.size();
  const char *x = a.data();
  const char *y = b.data();
  if (n >= 8 && n <= 16) {
    uint64_t x0, x1, y0, y1;
    std::memcpy(&x0, x, 8);
    std::memcpy(&y0, y, 8);
    std::memcpy(&x1, x + n - 8, 8);
    std::memcpy(&y1, y + n - 8, 8);
    return ((x0 ^ y0) | (x1 ^ y1)) == 0;
  }
  if (n >= 4 && n < 8) {
    uint32_t x0, x1, y0, y1;
    std::memcpy(&x0, x, 4);
    std::memcpy(&y0, y, 4);
    std::memcpy(&x1, x + n - 4, 4);
    std::memcpy(&y1, y + n - 4, 4);
    return ((x0 ^ y0) | (x1 ^ y1)) == 0;
  }
  return text_equal_slow(x, y, n);
}
inline bool key_equal(const std::string &stored, const std::string &probe) {
  return text_equal(stored, probe);
}
inline bool key_equal(const std::string &stored, std::string_view probe) {
  return text_equal(stored, probe);
}
inline bool key_equal(std::string_view stored, std::string_view probe) {
  return text_equal(stored, probe);
}

} // namespace small_map_detail

// The ordered entry store of a small map: entries and their hashes in one Vec2.
template <typename K, typename V> class VecMap {
public:
  using BucketT = Bucket<K, V>;
  using Storage = Vec2<BucketT, VantorHashValue>;

  VecMap() = default;
  static VecMap with_capacity(size_t n) {
    VecMap m;
    m.storage_ = Storage::with_capacity(n);
    return m;
  }

  size_t len() const { return storage_.len(); }
  size_t capacity() const { return storage_.capacity(); }
  BucketT &bucket(size_t i) { return storage_.a_data()[i]; }
  const BucketT &bucket(size_t i) const { return storage_.a_data()[i]; }
  VantorHashValue hash(size_t i) const { return storage_.b_data()[i]; }
  const VantorHashValue *hashes() const { return storage_.b_data(); }
  Storage &storage() { return storage_; }
  const Storage &storage() const { return storage_; }

  // The scan: the first position whose stored hash equals `hash` and whose key passes
  // `pred`, reading only the hash array until a hash matches; kNotFound when none does.
  //
  // PERFORMANCE: the hashes are compared four at a time into a bit mask before any key is
  // looked at, so the branches depend on the map's length, not on where the key sits. A map
  // without an index holds at most 16 entries: one mask.
  template <typename P> size_t get_index_of_hashed_raw(VantorHashValue hash, P &&pred) const {
    const size_t n = storage_.len();
    if (n <= small_map_detail::kScanLimit) [[likely]] {
      return scan_from(0, n, hash.get(), pred);
    }
    for (size_t base = 0; base < n; base += 32) {
      size_t at = scan_from(base, n - base < 32 ? n - base : size_t{32}, hash.get(), pred);
      if (at != small_map_detail::kNotFound) return at;
    }
    return small_map_detail::kNotFound;
  }

  // The scan of a map without an index, which holds at most 16 entries: 1, 2 or 4 groups of
  // four hashes compared at once. Groups are read whole, also past the length (an empty storage
  // points at a zeroed dummy block, and blocks have read slack after their last slot); lanes
  // at or past the length are masked off. Returns the entry whose key passes `pred`, or null.
  //
  // PERFORMANCE: it hands back the entry rather than its position, so a lookup that wants the
  // value does not turn the position back into an address (which would read the capacity
  // again); lanes are masked through a table rather than a variable shift.
  template <typename P>
  [[gnu::always_inline]] const BucketT *scan_small(VantorHashValue hash, P &pred) const {
    const size_t n = storage_.len();
#if defined(__SSE2__)
    const uint32_t *hs = small_map_detail::raw_hashes(storage_.b_data());
    const __m128i needle = _mm_set1_epi32(static_cast<int>(hash.get()));
    auto load = [&](size_t at) {
      return _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(hs + at)), needle);
    };
    uint32_t mask;
    if (n <= 4) [[likely]] {
      mask = static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(load(0))));
    } else if (n <= 8) {
      // Two groups narrowed to one byte per lane.
      __m128i lanes = _mm_packs_epi16(_mm_packs_epi32(load(0), load(4)), _mm_setzero_si128());
      mask = static_cast<uint32_t>(_mm_movemask_epi8(lanes));
    } else {
      __m128i lanes =
          _mm_packs_epi16(_mm_packs_epi32(load(0), load(4)), _mm_packs_epi32(load(8), load(12)));
      mask = static_cast<uint32_t>(_mm_movemask_epi8(lanes));
    }
    mask &= small_map_detail::kLiveLanes[n];
    if (mask == 0) return nullptr;
    // The first candidate is nearly always the key: laid out to fall through. The entry's
    // byte offset is computed in 32 bits, which widens for free.
    const char *entries = reinterpret_cast<const char *>(storage_.a_data());
    for (;;) {
      uint32_t offset =
          static_cast<uint32_t>(std::countr_zero(mask)) * static_cast<uint32_t>(sizeof(BucketT));
      const BucketT *entry = reinterpret_cast<const BucketT *>(entries + offset);
      if (pred(entry->key)) [[likely]]
        return entry;
      mask &= mask - 1;
      if (mask == 0) return nullptr;
    }
#else
    size_t at = scan_from(0, n, hash.get(), pred);
    return at == small_map_detail::kNotFound ? nullptr : storage_.a_data() + at;
#endif
  }

private:
  // The scan over the `count` (at most 32) positions from `base`. Hashes are read in whole
  // groups of four, also past the length (every block has read slack after its last slot);
  // lanes at or past `count` are masked off.
  template <typename P> size_t scan_from(size_t base, size_t count, uint32_t h, P &pred) const {
    const uint32_t *hs = small_map_detail::raw_hashes(storage_.b_data()) + base;
    uint32_t mask = 0;
#if defined(__SSE2__)
    const __m128i needle = _mm_set1_epi32(static_cast<int>(h));
    for (size_t i = 0; i < count; i += 4) {
      __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(hs + i));
      mask |=
          static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(block, needle))))
          << i;
    }
    mask &= count >= 32 ? ~uint32_t{0} : (uint32_t{1} << count) - 1;
#else
    for (size_t i = 0; i < count; ++i) mask |= static_cast<uint32_t>(hs[i] == h) << i;
#endif
    const BucketT *entries = storage_.a_data() + base;
    for (; mask != 0; mask &= mask - 1) {
      size_t at = static_cast<size_t>(std::countr_zero(mask));
      if (pred(entries[at].key)) return base + at;
    }
    return small_map_detail::kNotFound;
  }

  Storage storage_;
};

template <typename K, typename V> class SmallMap {
  using IndexTable = index_detail::IndexTable;
  static constexpr size_t kNotFound = index_detail::kNotFound;

public:
  using key_type = K;
  using mapped_type = V;
  using BucketT = Bucket<K, V>;
  using iterator = small_map_detail::Iter<BucketT, small_map_detail::EntryProj<K, V>>;
  using const_iterator =
      small_map_detail::Iter<const BucketT, small_map_detail::EntryProj<K, const V>>;

  SmallMap() noexcept = default;

  // Room for n entries in one block; the hash index at once when n > 16; nothing allocated
  // for n = 0.
  static SmallMap with_capacity(size_t n) {
    SmallMap m;
    m.entries_ = VecMap<K, V>::with_capacity(n);
    if (n > small_map_detail::kScanLimit) {
      small_map_detail::create_index(m.index_, n, nullptr, 0);
    }
    return m;
  }

  SmallMap(std::initializer_list<std::pair<K, V>> pairs) : SmallMap(with_capacity(pairs.size())) {
    for (const auto &[key, value] : pairs) insert(key, value);
  }

  // A map from a sequence of (key, value) pairs, sized once by the length the sequence
  // announces. A repeated key keeps its first position and first key object, and the value
  // of its last occurrence. Elements of an rvalue sequence are moved.
  template <typename Range> static SmallMap from_iter(Range &&pairs) {
    SmallMap m = with_capacity(small_map_detail::size_hint(pairs));
    m.extend(std::forward<Range>(pairs));
    return m;
  }

  // The copy has room for exactly the source's length, the same stored hashes, and a
  // slot-for-slot copy of the source's index if it has one (even when empty).
  SmallMap(const SmallMap &other)
      : entries_(other.entries_), index_(other.index_ ? other.index_->clone() : nullptr) {}
  SmallMap(SmallMap &&other) noexcept
      : entries_(std::move(other.entries_)), index_(std::exchange(other.index_, nullptr)) {}
  SmallMap &operator=(const SmallMap &other) {
    if (this != &other) {
      SmallMap copy(other);
      swap(copy);
    }
    return *this;
  }
  SmallMap &operator=(SmallMap &&other) noexcept {
    SmallMap moved(std::move(other));
    swap(moved);
    return *this;
  }
  ~SmallMap() { IndexTable::destroy(index_); }

  void swap(SmallMap &other) noexcept {
    entries_.storage().swap(other.entries_.storage());
    std::swap(index_, other.index_);
  }

  size_t len() const { return entries_.len(); }
  size_t size() const { return entries_.len(); }
  bool is_empty() const { return entries_.len() == 0; }
  bool empty() const { return entries_.len() == 0; }
  size_t capacity() const { return entries_.capacity(); }
  // Whether lookups go through the hash index (for tests and diagnostics).
  bool has_index() const { return index_ != nullptr; }
  const IndexTable *index() const { return index_; }
  const VecMap<K, V> &entries() const { return entries_; }

  // Removes every entry but keeps the entries' block for the next ones (the index goes: a
  // map refilled past 16 entries builds it again).
  void clear() {
    entries_.storage().drop_in_place();
    entries_.storage().set_len_unchecked(0);
    IndexTable::destroy(std::exchange(index_, nullptr));
  }

  // Room for `additional` more entries without moving; builds the index when the map could
  // then hold more than 16.
  void reserve(size_t additional) {
    entries_.storage().reserve(additional);
    if (index_ != nullptr || len() + additional > small_map_detail::kScanLimit) {
      small_map_detail::reserve_index(index_, additional, raw_hashes(), len());
    }
  }

  // --- Lookup ---------------------------------------------------------------------------------

  // The one search every lookup shares: through the index when the map has one, otherwise
  // by scanning the stored hashes. Returns the first position whose key passes `pred`.
  template <typename P>
  std::optional<size_t> get_index_of_hashed_raw(VantorHashValue hash, P &&pred) const {
    return as_optional(find_raw(hash, pred));
  }
  // The index path alone; fatal for a map without an index.
  template <typename P>
  std::optional<size_t> get_index_of_hashed_raw_with_index(VantorHashValue hash, P &&pred) const {
    if (index_ == nullptr) small_map_detail::misuse("index search in a map without an index");
    return as_optional(find_with_index(hash, pred));
  }

  // PERFORMANCE: forced inline like the value lookups: out of line, the optional came back
  // through memory as a byte and a word read together, which stalls the load.
  template <typename Q>
  [[gnu::always_inline]] std::optional<size_t> get_index_of_hashed(const Hashed<Q> &key) const {
    return as_optional(find(key.hash(), key.key()));
  }
  template <typename Q>
  [[gnu::always_inline]] std::optional<size_t> get_index_of(const Q &key) const {
    return as_optional(find(vantor_hash(key), key));
  }
  // The position of an equal key, or index_detail::kNotFound.
  template <typename Q>
  [[gnu::always_inline]] size_t position_of_hashed(const Hashed<Q> &key) const {
    return find(key.hash(), key.key());
  }

  template <typename Q> [[gnu::always_inline]] const V *get_hashed(const Hashed<Q> &key) const {
    return value_of(find_bucket(key.hash(), key.key()));
  }
  template <typename Q> [[gnu::always_inline]] V *get_mut_hashed(const Hashed<Q> &key) {
    return const_cast<V *>(value_of(find_bucket(key.hash(), key.key())));
  }
  template <typename Q> [[gnu::always_inline]] const V *get(const Q &key) const {
    return value_of(find_bucket(vantor_hash(key), key));
  }
  template <typename Q> [[gnu::always_inline]] V *get_mut(const Q &key) {
    return const_cast<V *>(value_of(find_bucket(vantor_hash(key), key)));
  }
  template <typename Q>
  [[gnu::always_inline]] bool contains_key_hashed(const Hashed<Q> &key) const {
    return find_bucket(key.hash(), key.key()) != nullptr;
  }
  template <typename Q> [[gnu::always_inline]] bool contains_key(const Q &key) const {
    return find_bucket(vantor_hash(key), key) != nullptr;
  }

  // The entry at a position, or null when the position is not below the length.
  const BucketT *get_index(size_t position) const {
    return position < len() ? &entries_.bucket(position) : nullptr;
  }
  const K &key_at(size_t position) const { return checked(position).key; }
  const V &value_at_index(size_t position) const { return checked(position).value; }
  V &value_at_index_mut(size_t position) { return checked(position).value; }
  VantorHashValue hash_at(size_t position) const {
    checked(position);
    return entries_.hash(position);
  }

  // --- Insertion ------------------------------------------------------------------------------

  // Adds the pair, or replaces the value of an equal key in place and returns the previous
  // value (the stored key and its position stay; `key` is dropped).
  std::optional<V> insert(K key, V value) {
    return insert_hashed(Hashed<K>(std::move(key)), std::move(value));
  }
  std::optional<V> insert_hashed(Hashed<K> key, V value) {
    InsertPosition at = find_or_append(key, value);
    if (at.inserted) return std::nullopt;
    return std::optional<V>(std::exchange(entries_.bucket(at.position).value, std::move(value)));
  }
  // One search for find-or-insert: an absent key is appended with `value`; a present key keeps
  // its entry and value (`key` and `value` are dropped).
  [[gnu::always_inline]] InsertPosition find_or_insert_hashed(Hashed<K> key, V value) {
    return find_or_append(key, value);
  }

  // Appends without searching; the caller guarantees that no equal key is present.
  EntryRef<K, V> insert_hashed_unique_unchecked(Hashed<K> key, V value) {
    VantorHashValue hash = key.hash();
    entries_.storage().emplace(hash, std::move(key).into_key(), std::move(value));
    size_t n = len();
    if (index_ != nullptr) {
      IndexTable::insert(index_, static_cast<uint32_t>(n - 1), raw_hashes());
    } else if (n == small_map_detail::kScanLimit + 1) {
      small_map_detail::after_append_slow(index_, raw_hashes(), n);
    }
    BucketT &bucket = entries_.bucket(n - 1);
    return {bucket.key, bucket.value};
  }

  // Inserts each (key, value) of a sequence in order; replaced values are dropped at once.
  // Elements of an rvalue sequence are moved.
  template <typename Range> void extend(Range &&pairs) {
    for (auto &&pair : pairs) {
      auto &&[key, value] = pair;
      if constexpr (std::is_rvalue_reference_v<Range &&>) {
        insert(K(std::move(key)), V(std::move(value)));
      } else {
        insert(K(key), V(value));
      }
    }
  }
  // Takes another map whole: its index is freed first, then its entries move over in order,
  // each with the hash stored for it.
  void extend(SmallMap &&other) {
    IndexTable::destroy(std::exchange(other.index_, nullptr));
    auto &from = other.entries_.storage();
    size_t n = from.len();
    for (size_t i = 0; i < n; ++i) {
      BucketT &b = from.a_data()[i];
      insert_hashed(Hashed<K>::with_hash(std::move(b.key), from.b_data()[i]), std::move(b.value));
    }
    // The source is left empty, its storage freed.
    other.entries_ = VecMap<K, V>();
  }
  void extend(SmallMap &other) { extend(static_cast<const SmallMap &>(other)); }
  void extend(const SmallMap &other) {
    for (size_t i = 0; i < other.len(); ++i) {
      const BucketT &b = other.entries_.bucket(i);
      insert_hashed(Hashed<K>::with_hash(K(b.key), other.entries_.hash(i)), V(b.value));
    }
  }

  // --- Entries --------------------------------------------------------------------------------

  // Insert-or-update on one search. An entry borrows its map until it is used.
  class Entry {
  public:
    bool is_occupied() const { return position_ != kNotFound; }
    bool is_vacant() const { return position_ == kNotFound; }

    // The stored key (occupied) or the key waiting to be inserted (vacant).
    const K &key() const {
      return is_occupied() ? map_->entries_.bucket(position_).key : key_->key();
    }
    // Occupied only: the stored value, and its position.
    V &value() const { return map_->entries_.bucket(occupied_position()).value; }
    size_t index() const { return occupied_position(); }

    // Vacant only: appends the key with `value`; returns the stored value.
    V &insert(V value) {
      if (is_occupied()) detail_not_vacant();
      EntryRef<K, V> stored =
          map_->insert_hashed_unique_unchecked(std::move(*key_), std::move(value));
      position_ = map_->len() - 1;
      key_.reset();
      return stored.value;
    }
    // The stored value; a vacant entry first stores `value` (else `value` is dropped).
    V &or_insert(V value) {
      if (is_occupied()) return this->value();
      return insert(std::move(value));
    }
    // The stored value; a vacant entry first stores make(), called once (else never).
    template <typename F> V &or_insert_entry_with(F &&make) {
      if (is_occupied()) return this->value();
      return insert(make());
    }

  private:
    friend class SmallMap;
    Entry(SmallMap *map, size_t position) : map_(map), position_(position) {}
    Entry(SmallMap *map, Hashed<K> key) : map_(map), position_(kNotFound), key_(std::move(key)) {}
    size_t occupied_position() const {
      if (!is_occupied()) detail_not_occupied();
      return position_;
    }
    [[noreturn]] static void detail_not_vacant() {
      small_map_detail::misuse("insert into an occupied entry");
    }
    [[noreturn]] static void detail_not_occupied() {
      small_map_detail::misuse("value of a vacant entry");
    }

    SmallMap *map_;
    size_t position_;
    std::optional<Hashed<K>> key_;
  };

  // The entry for a key. A present key leaves `key` unused (the stored key object stays).
  Entry entry(K key) { return entry_hashed(Hashed<K>(std::move(key))); }
  Entry entry_hashed(Hashed<K> key) {
    size_t position = find(key.hash(), key.key());
    if (position != kNotFound) return Entry(this, position);
    return Entry(this, std::move(key));
  }

  // --- Removal --------------------------------------------------------------------------------

  // Removes the key's entry and returns its value; later entries move down one position, so
  // the order of the rest is kept. With an index, the removed position leaves it and every
  // held position above it drops by one; the index stays.
  template <typename Q> std::optional<V> shift_remove_hashed(const Hashed<Q> &key) {
    size_t position;
    if (index_ != nullptr) {
      size_t slot = index_->find_slot(
          key.hash().promote(), [&](uint32_t p) { return entries_.bucket(p).key == key.key(); });
      if (slot == kNotFound) return std::nullopt;
      position = index_->position_at(slot);
      index_->erase_slot_and_shift(slot, static_cast<uint32_t>(position), len());
    } else {
      position =
          entries_.get_index_of_hashed_raw(key.hash(), [&](const K &k) { return k == key.key(); });
      if (position == kNotFound) return std::nullopt;
    }
    BucketT removed = entries_.storage().remove(position);
    return std::optional<V>(std::move(removed.value));
  }
  template <typename Q> std::optional<V> shift_remove(const Q &key) {
    return shift_remove_hashed(Hashed<const Q &>(key));
  }

  // Keeps the entries for which keep(key, value) is true, in order, in one pass without
  // allocating. When something was removed, an existing index is refilled from the stored
  // hashes (it stays, even when few entries remain); a map without an index gets none.
  template <typename F> void retain(F &&keep) {
    size_t old_len = len();
    size_t kept = entries_.storage().retain(
        [&](BucketT &b) { return static_cast<bool>(keep(std::as_const(b.key), b.value)); });
    if (kept != old_len && index_ != nullptr) index_->refill(raw_hashes(), kept);
  }

  // --- Iteration ------------------------------------------------------------------------------

  iterator begin() { return iterator(entries_.storage().a_data(), entries_.hashes()); }
  iterator end() {
    return iterator(entries_.storage().a_data() + len(), entries_.hashes() + len());
  }
  const_iterator begin() const {
    return const_iterator(entries_.storage().a_data(), entries_.hashes());
  }
  const_iterator end() const {
    return const_iterator(entries_.storage().a_data() + len(), entries_.hashes() + len());
  }

  auto keys() const { return project<small_map_detail::KeyProj<K>>(); }
  auto values() const { return project<small_map_detail::ValueProj<const V>>(); }
  auto values_mut() {
    using It = small_map_detail::Iter<BucketT, small_map_detail::ValueProj<V>>;
    return small_map_detail::Range<It>(
        It(entries_.storage().a_data(), entries_.hashes()),
        It(entries_.storage().a_data() + len(), entries_.hashes() + len()), len());
  }
  // Keys paired with their stored hashes, for lookups in other maps without re-hashing.
  auto iter_hashed() const { return project<small_map_detail::HashedProj<K>>(); }

  // Consuming iteration: the index is freed at once, then the entries are handed out in
  // position order (`next()`, `next_hashed()`, `next_key()`, `next_value()`, or range-for over
  // (key, value) pairs).
  class IntoIter;
  IntoIter into_iter() && {
    IndexTable::destroy(std::exchange(index_, nullptr));
    return IntoIter(std::move(entries_.storage()));
  }

  // --- Comparison and hashing -----------------------------------------------------------------

  // Same length, and every key of one side maps to an equal value on the other; order is
  // ignored. Searches the right map with the left's stored hashes.
  friend bool operator==(const SmallMap &a, const SmallMap &b) {
    if (a.len() != b.len()) return false;
    for (size_t i = 0; i < a.len(); ++i) {
      const BucketT &left = a.entries_.bucket(i);
      size_t at = b.find(a.entries_.hash(i), left.key);
      if (at == kNotFound || !(b.entries_.bucket(at).value == left.value)) return false;
    }
    return true;
  }
  // Fewer entries first; then the entries pairwise in insertion order, key then value.
  // NOTE: unlike ==, this depends on order.
  friend std::weak_ordering operator<=>(const SmallMap &a, const SmallMap &b) {
    if (a.len() != b.len()) return a.len() <=> b.len();
    for (size_t i = 0; i < a.len(); ++i) {
      const BucketT &x = a.entries_.bucket(i);
      const BucketT &y = b.entries_.bucket(i);
      if (auto c = std::compare_weak_order_fallback(x.key, y.key); c != 0) return c;
      if (auto c = std::compare_weak_order_fallback(x.value, y.value); c != 0) return c;
    }
    return std::weak_ordering::equivalent;
  }

  // The length, then a sum of per-entry hashes: independent of order, as equality is.
  void hash_into(VantorHasher &h) const {
    h.write_usize(len());
    uint64_t sum = 0;
    for (size_t i = 0; i < len(); ++i) {
      VantorHasher entry;
      entry.write(entries_.bucket(i).key);
      entry.write(entries_.bucket(i).value);
      sum += entry.finish64();
    }
    h.write_u64(sum);
  }

  // "{key: value, ...}"; pretty: one entry per indented line.
  template <typename Formatter> void debug_fmt(Formatter &f) const {
    auto map = f.debug_map();
    for (size_t i = 0; i < len(); ++i) map.entry(entries_.bucket(i).key, entries_.bucket(i).value);
    map.finish();
  }

private:
  const uint32_t *raw_hashes() const { return small_map_detail::raw_hashes(entries_.hashes()); }

  static std::optional<size_t> as_optional(size_t position) {
    if (position == kNotFound) return std::nullopt;
    return position;
  }

  const BucketT &checked(size_t position) const {
    if (position >= len()) vec2_detail::index_out_of_range();
    return entries_.bucket(position);
  }
  BucketT &checked(size_t position) {
    if (position >= len()) vec2_detail::index_out_of_range();
    return entries_.bucket(position);
  }

  // The search of every insertion: the position of an equal key, or else `key` is appended
  // with `value` (both moved from only then). With an index, the slot the search ends at is
  // the one the new position takes, so the index is probed once.
  [[gnu::always_inline]] InsertPosition find_or_append(Hashed<K> &key, V &value) {
    auto eq = [&key](const K &stored) { return small_map_detail::key_equal(stored, key.key()); };
    const VantorHashValue hash = key.hash();
    size_t slot = 0;
    if (index_ == nullptr) {
      if (const BucketT *entry = scan(hash, eq)) {
        return {static_cast<size_t>(entry - entries_.storage().a_data()), false};
      }
    } else {
      const BucketT *entries = entries_.storage().a_data();
      const auto probe = index_->find_or_prepare_insert(
          hash.promote(), [&](uint32_t p) { return eq(entries[p].key); });
      if (probe.found) return {index_->position_at(probe.slot), false};
      slot = probe.slot;
    }
    entries_.storage().emplace(hash, std::move(key).into_key(), std::move(value));
    const size_t n = len();
    if (index_ != nullptr) {
      IndexTable::insert_at(index_, slot, static_cast<uint32_t>(n - 1), hash.promote(),
                            raw_hashes());
    } else if (n == small_map_detail::kScanLimit + 1) {
      small_map_detail::after_append_slow(index_, raw_hashes(), n);
    }
    return {n - 1, true};
  }

  template <typename P>
  [[gnu::always_inline]] size_t find_with_index(VantorHashValue hash, P &pred) const {
    const BucketT *entries = entries_.storage().a_data();
    return index_->find_position(hash.promote(), [&](uint32_t p) { return pred(entries[p].key); });
  }
  // The position of the first key that passes `pred` among those the hash leads to.
  template <typename P>
  [[gnu::always_inline]] size_t find_raw(VantorHashValue hash, P &pred) const {
    if (index_ != nullptr) return find_with_index(hash, pred);
    const BucketT *entry = scan(hash, pred);
    return entry == nullptr ? kNotFound : static_cast<size_t>(entry - entries_.storage().a_data());
  }
  template <typename Q>
  [[gnu::always_inline]] size_t find(VantorHashValue hash, const Q &key) const {
    static_assert(kLookupCompatible<K, Q>, "this key type hashes unlike the lookup type");
    auto eq = [&key](const K &stored) { return small_map_detail::key_equal(stored, key); };
    return find_raw(hash, eq);
  }
  // The same search, giving the entry itself (null when absent): what value lookups want.
  template <typename Q>
  [[gnu::always_inline]] const BucketT *find_bucket(VantorHashValue hash, const Q &key) const {
    static_assert(kLookupCompatible<K, Q>, "this key type hashes unlike the lookup type");
    auto eq = [&key](const K &stored) { return small_map_detail::key_equal(stored, key); };
    if (index_ != nullptr) [[unlikely]] {
      size_t position = find_with_index(hash, eq);
      return position == kNotFound ? nullptr : &entries_.bucket(position);
    }
    return scan(hash, eq);
  }
  template <typename P>
  [[gnu::always_inline]] const BucketT *scan(VantorHashValue hash, P &pred) const {
    TORVANE_SMALL_MAP_ASSUME(len() <= small_map_detail::kScanLimit);
    return entries_.scan_small(hash, pred);
  }
  static const V *value_of(const BucketT *bucket) {
    return bucket == nullptr ? nullptr : &bucket->value;
  }

  template <typename Proj> auto project() const {
    using It = small_map_detail::Iter<const BucketT, Proj>;
    return small_map_detail::Range<It>(
        It(entries_.storage().a_data(), entries_.hashes()),
        It(entries_.storage().a_data() + len(), entries_.hashes() + len()), len());
  }

  VecMap<K, V> entries_;
  IndexTable *index_ = nullptr;
};

template <typename K, typename V> class SmallMap<K, V>::IntoIter {
public:
  explicit IntoIter(typename VecMap<K, V>::Storage storage) : storage_(std::move(storage)) {}
  IntoIter(IntoIter &&other) noexcept
      : storage_(std::move(other.storage_)), front_(std::exchange(other.front_, 0)) {}
  IntoIter &operator=(IntoIter &&) = delete;
  ~IntoIter() {
    // Destroy what was not handed out; the storage then frees only its block.
    BucketT *a = storage_.a_data();
    for (size_t i = front_; i < storage_.len(); ++i) a[i].~BucketT();
    storage_.set_len_unchecked(0);
  }

  // Entries not yet handed out.
  size_t len() const { return storage_.len() - front_; }

  std::optional<std::pair<K, V>> next() {
    if (front_ == storage_.len()) return std::nullopt;
    BucketT &b = take();
    std::optional<std::pair<K, V>> out(std::in_place, std::move(b.key), std::move(b.value));
    b.~BucketT();
    return out;
  }
  // The entry with its key paired with the hash stored for it.
  std::optional<std::pair<Hashed<K>, V>> next_hashed() {
    if (front_ == storage_.len()) return std::nullopt;
    VantorHashValue hash = storage_.b_data()[front_];
    BucketT &b = take();
    std::optional<std::pair<Hashed<K>, V>> out(
        std::in_place, Hashed<K>::with_hash(std::move(b.key), hash), std::move(b.value));
    b.~BucketT();
    return out;
  }
  std::optional<K> next_key() {
    if (front_ == storage_.len()) return std::nullopt;
    BucketT &b = take();
    std::optional<K> out(std::move(b.key));
    b.~BucketT();
    return out;
  }
  std::optional<V> next_value() {
    if (front_ == storage_.len()) return std::nullopt;
    BucketT &b = take();
    std::optional<V> out(std::move(b.value));
    b.~BucketT();
    return out;
  }

  // Range-for over the (key, value) pairs, moving each out.
  struct Sentinel {};
  class Iterator {
  public:
    explicit Iterator(IntoIter *owner) : owner_(owner), current_(owner->next()) {}
    std::pair<K, V> &operator*() { return *current_; }
    Iterator &operator++() {
      current_ = owner_->next();
      return *this;
    }
    friend bool operator==(const Iterator &it, Sentinel) { return !it.current_.has_value(); }

  private:
    IntoIter *owner_;
    std::optional<std::pair<K, V>> current_;
  };
  Iterator begin() { return Iterator(this); }
  Sentinel end() { return {}; }

private:
  BucketT &take() { return storage_.a_data()[front_++]; }

  typename VecMap<K, V>::Storage storage_;
  size_t front_ = 0;
};

template <typename K, typename V>
struct is_trivially_relocatable<SmallMap<K, V>> : std::true_type {};

} // namespace torvane
