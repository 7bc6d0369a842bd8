// `SmallSet<T>`: the insertion-ordered set of the checker, a `SmallMap<T, Empty>` whose
// entries are the members alone. It inherits the map's storage, the scan of up to 16 stored
// hashes and the hash index beyond, its copy and its removal (ordered_containers/small_map.h).
//
// NOTE: `insert` returns whether an equal member was ALREADY PRESENT (true: nothing inserted,
// the stored member stays and the given one is dropped), not whether it was inserted.
//
// Equality ignores order; ordering compares lengths, then members pairwise in order; the hash
// is independent of order. `OrderedSet` (ordered_containers/ordered.h) compares as a sequence.

#pragma once

#include "ordered_containers/small_map.h"

#include <initializer_list>

namespace torvane {

template <typename T> class SmallSet {
  using Map = SmallMap<T, Empty>;
  using BucketT = Bucket<T, Empty>;

public:
  using value_type = T;
  using iterator = small_map_detail::Iter<const BucketT, small_map_detail::KeyProj<T>>;
  using const_iterator = iterator;

  SmallSet() noexcept = default;
  // Room for n members; the hash index at once when n > 16; nothing allocated for 0.
  static SmallSet with_capacity(size_t n) { return SmallSet(Map::with_capacity(n)); }
  SmallSet(std::initializer_list<T> members) : SmallSet(with_capacity(members.size())) {
    for (const T &member : members) insert(member);
  }
  // A set from a sequence, sized once by the length it announces; a repeated member keeps
  // its first position and first object. Elements of an rvalue sequence are moved.
  template <typename Range> static SmallSet from_iter(Range &&members) {
    SmallSet s = with_capacity(small_map_detail::size_hint(members));
    s.extend(std::forward<Range>(members));
    return s;
  }

  size_t len() const { return map_.len(); }
  size_t size() const { return map_.len(); }
  bool is_empty() const { return map_.is_empty(); }
  bool empty() const { return map_.is_empty(); }
  size_t capacity() const { return map_.capacity(); }
  bool has_index() const { return map_.has_index(); }
  const Map &as_map() const { return map_; }
  void reserve(size_t additional) { map_.reserve(additional); }
  // Removes every member but keeps the storage (`SmallMap::clear`).
  void clear() { map_.clear(); }

  // Whether an equal member was already present; an absent member is appended.
  bool insert(T member) { return insert_hashed(Hashed<T>(std::move(member))); }
  bool insert_hashed(Hashed<T> member) {
    return map_.insert_hashed(std::move(member), Empty{}).has_value();
  }
  // One search: the position of an equal member (`inserted` false, `member` dropped), or of
  // `member` appended.
  [[gnu::always_inline]] InsertPosition find_or_insert_hashed(Hashed<T> member) {
    return map_.find_or_insert_hashed(std::move(member), Empty{});
  }
  // Appends without searching; the caller guarantees the member is absent.
  const T &insert_hashed_unique_unchecked(Hashed<T> member) {
    return map_.insert_hashed_unique_unchecked(std::move(member), Empty{}).key;
  }

  template <typename Q> bool contains(const Q &member) const { return map_.contains_key(member); }
  template <typename Q> bool contains_hashed(const Hashed<Q> &member) const {
    return map_.contains_key_hashed(member);
  }
  template <typename Q>
  [[gnu::always_inline]] std::optional<size_t> get_index_of(const Q &member) const {
    return map_.get_index_of(member);
  }
  template <typename Q>
  [[gnu::always_inline]] std::optional<size_t> get_index_of_hashed(const Hashed<Q> &member) const {
    return map_.get_index_of_hashed(member);
  }
  // The position of an equal member, or index_detail::kNotFound.
  template <typename Q>
  [[gnu::always_inline]] size_t position_of_hashed(const Hashed<Q> &member) const {
    return map_.position_of_hashed(member);
  }
  // The member at a position, or null when the position is not below the length.
  const T *get_index(size_t position) const {
    const BucketT *b = map_.get_index(position);
    return b ? &b->key : nullptr;
  }
  const T &operator[](size_t position) const { return map_.key_at(position); }

  // Removes an equal member, keeping the order of the rest; returns whether one was removed.
  template <typename Q> bool shift_remove(const Q &member) {
    return map_.shift_remove(member).has_value();
  }
  template <typename Q> bool shift_remove_hashed(const Hashed<Q> &member) {
    return map_.shift_remove_hashed(member).has_value();
  }

  // Inserts each member of a sequence in order; duplicates are dropped.
  template <typename Range> void extend(Range &&members) {
    for (auto &&member : members) {
      if constexpr (std::is_rvalue_reference_v<Range &&>) {
        insert(T(std::move(member)));
      } else {
        insert(T(member));
      }
    }
  }
  // Takes another set whole: its index is freed first, then its members move over in order
  // with the hashes stored for them.
  void extend(SmallSet &&other) { map_.extend(std::move(other.map_)); }
  void extend(SmallSet &other) { map_.extend(std::as_const(other.map_)); }
  void extend(const SmallSet &other) { map_.extend(other.map_); }

  // Keeps the members for which keep(member) is true, in order (see SmallMap::retain).
  template <typename F> void retain(F &&keep) {
    map_.retain([&keep](const T &member, Empty &) { return keep(member); });
  }

  class Difference;
  // The members of this set that `other` lacks, in this set's order; neither set changes.
  Difference difference(const SmallSet &other) const { return Difference(this, &other); }

  iterator begin() const { return map_.keys().begin(); }
  iterator end() const { return map_.keys().end(); }
  auto iter_hashed() const { return map_.iter_hashed(); }

  // Consuming iteration: the index is freed first; `next_key()` hands out the members.
  typename Map::IntoIter into_iter() && { return std::move(map_).into_iter(); }

  friend bool operator==(const SmallSet &a, const SmallSet &b) { return a.map_ == b.map_; }
  friend std::weak_ordering operator<=>(const SmallSet &a, const SmallSet &b) {
    return a.map_ <=> b.map_;
  }
  void hash_into(VantorHasher &h) const { map_.hash_into(h); }

  // "{member, ...}"; pretty: one member per indented line.
  template <typename Formatter> void debug_fmt(Formatter &f) const {
    auto set = f.debug_set();
    for (const T &member : *this) set.entry(member);
    set.finish();
  }

private:
  explicit SmallSet(Map map) : map_(std::move(map)) {}

  Map map_;
};

template <typename T> class SmallSet<T>::Difference {
public:
  class Iterator {
  public:
    using iterator_category = std::input_iterator_tag;
    using difference_type = std::ptrdiff_t;
    using value_type = T;
    using reference = const T &;

    Iterator(const SmallSet *a, const SmallSet *b, size_t position)
        : a_(a), b_(b), position_(skip(a, b, position)) {}
    const T &operator*() const { return a_->map_.key_at(position_); }
    Iterator &operator++() {
      position_ = skip(a_, b_, position_ + 1);
      return *this;
    }
    friend bool operator==(const Iterator &x, const Iterator &y) {
      return x.position_ == y.position_;
    }

  private:
    friend class Difference;
    // The first position at or after `from` whose member `b` lacks, or a's length.
    static size_t skip(const SmallSet *a, const SmallSet *b, size_t from) {
      const auto &entries = a->map_.entries();
      for (; from < entries.len(); ++from) {
        Hashed<const T &> member =
            Hashed<const T &>::with_hash(entries.bucket(from).key, entries.hash(from));
        if (!b->contains_hashed(member)) break;
      }
      return from;
    }

    const SmallSet *a_;
    const SmallSet *b_;
    size_t position_;
  };

  // The next member the other set lacks, or null at the end (and from then on).
  const T *next() {
    position_ = Iterator::skip(a_, b_, position_);
    if (position_ >= a_->len()) return nullptr;
    return &a_->map_.key_at(position_++);
  }

  // A lower bound of the members still to come: those left to visit minus the other set's
  // length, or 0.
  size_t size_hint() const {
    size_t left = position_ < a_->len() ? a_->len() - position_ : 0;
    return left > b_->len() ? left - b_->len() : 0;
  }

  Iterator begin() const { return Iterator(a_, b_, position_); }
  Iterator end() const { return Iterator(a_, b_, a_->len()); }

private:
  friend class SmallSet;
  Difference(const SmallSet *a, const SmallSet *b) : a_(a), b_(b) {}

  const SmallSet *a_;
  const SmallSet *b_;
  size_t position_ = 0;
};

template <typename T> struct is_trivially_relocatable<SmallSet<T>> : std::true_type {};

} // namespace torvane
