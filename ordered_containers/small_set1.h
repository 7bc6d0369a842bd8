// `SmallSet1<T>`: a set that always holds at least one member and keeps insertion order. One
// member is stored inline ("One"); adding a second, different member turns it into a
// `SmallSet` ("Set"), the first member first. The platform names of a Python platform are one.
//
// Debug form: SmallSet1(One("linux")) or SmallSet1(Set({"linux", "darwin"})).

#pragma once

#include "ordered_containers/small_set.h"

#include <variant>

namespace torvane {

// Differs from `SmallSet` in never being empty (the `1`): it is built from its first member.
template <typename T> class SmallSet1 {
public:
  explicit SmallSet1(T member) : data_(std::in_place_index<0>, std::move(member)) {}

  // Adds `member` when no equal member is present; returns whether it was added.
  bool insert(T member) {
    if (T *one = std::get_if<0>(&data_)) {
      if (*one == member) return false;
      SmallSet<T> set = SmallSet<T>::with_capacity(2);
      set.insert(std::move(*one));
      set.insert(std::move(member));
      data_.template emplace<1>(std::move(set));
      return true;
    }
    return !std::get<1>(data_).insert(std::move(member));
  }

  // Whether an equal member is present (for strings: same length, same bytes).
  template <typename Q> bool contains(const Q &value) const {
    if (const T *one = std::get_if<0>(&data_)) return *one == value;
    return std::get<1>(data_).contains(value);
  }

  size_t len() const { return is_one() ? 1 : std::get<1>(data_).len(); }
  bool is_one() const { return data_.index() == 0; }
  // The first member (the one it was made from).
  const T &first() const { return is_one() ? std::get<0>(data_) : std::get<1>(data_)[0]; }

  // Members in insertion order.
  class Iterator {
  public:
    using iterator_category = std::input_iterator_tag;
    using difference_type = std::ptrdiff_t;
    using value_type = T;
    using reference = const T &;
    Iterator(const SmallSet1 *owner, size_t position) : owner_(owner), position_(position) {}
    const T &operator*() const {
      if (owner_->is_one()) return std::get<0>(owner_->data_);
      return std::get<1>(owner_->data_)[position_];
    }
    Iterator &operator++() {
      ++position_;
      return *this;
    }
    friend bool operator==(const Iterator &a, const Iterator &b) {
      return a.position_ == b.position_;
    }

  private:
    const SmallSet1 *owner_;
    size_t position_;
  };
  Iterator begin() const { return Iterator(this, 0); }
  Iterator end() const { return Iterator(this, len()); }

  // Same kind and equal content (a set's equality ignores order).
  friend bool operator==(const SmallSet1 &a, const SmallSet1 &b) { return a.data_ == b.data_; }
  // The kind's number, then the member or the set.
  void hash_into(VantorHasher &h) const {
    h.write_u64(data_.index());
    if (is_one()) {
      h.write(std::get<0>(data_));
    } else {
      h.write(std::get<1>(data_));
    }
  }
  template <typename Formatter> void debug_fmt(Formatter &f) const {
    auto outer = f.debug_tuple("SmallSet1");
    if (is_one()) {
      outer.field(One{&std::get<0>(data_)});
    } else {
      outer.field(Many{&std::get<1>(data_)});
    }
    outer.finish();
  }

private:
  // The variant names of the debug form.
  struct One {
    const T *member;
    template <typename Formatter> void debug_fmt(Formatter &f) const {
      f.debug_tuple("One").field(*member).finish();
    }
  };
  struct Many {
    const SmallSet<T> *set;
    template <typename Formatter> void debug_fmt(Formatter &f) const {
      f.debug_tuple("Set").field(*set).finish();
    }
  };

  std::variant<T, SmallSet<T>> data_;
};

} // namespace torvane
