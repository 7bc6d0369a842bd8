// `Tuple`, the payload of the tuple kind: `Concrete` (tuple[int, str]; empty is tuple[()]),
// `Unbounded` (tuple[int, ...]) or `Unpacked` (tuple[A, *M, B]: prefix, middle, suffix).
// Concrete sorts before Unbounded before Unpacked.

#pragma once

#include "types/function_ref.h"
#include "types/type.h"

#include <span>
#include <string>
#include <vector>

namespace torvane {

class Tuple {
public:
  enum class Kind : uint8_t { Concrete, Unbounded, Unpacked };

  static Tuple concrete(std::vector<Type> elts) {
    Tuple t(Kind::Concrete);
    t.items_ = std::move(elts);
    return t;
  }
  static Tuple unbounded(Type elt) {
    Tuple t(Kind::Unbounded);
    t.items_.push_back(std::move(elt));
    return t;
  }
  // tuple[*X] with empty prefix and suffix gives X itself when X is a tuple; no other
  // normalisation (that is the tuple simplifier's job).
  static Tuple unpacked(std::vector<Type> prefix, Type middle, std::vector<Type> suffix);
  // Always the Unpacked form, exactly as given.
  static Tuple unpacked_raw(std::vector<Type> prefix, Type middle, std::vector<Type> suffix);

  Kind kind() const { return kind_; }
  bool is_concrete() const { return kind_ == Kind::Concrete; }
  bool is_unbounded() const { return kind_ == Kind::Unbounded; }
  bool is_unpacked() const { return kind_ == Kind::Unpacked; }
  // Concrete: the elements.
  std::span<const Type> elements() const { return items_; }
  std::vector<Type> &elements_mut() { return items_; }
  // Unbounded: the element.
  const Type &element() const { return items_[0]; }
  Type &element_mut() { return items_[0]; }
  // Unpacked: prefix, middle, suffix.
  std::span<const Type> prefix() const { return std::span<const Type>(items_).first(prefix_len_); }
  const Type &middle() const { return items_[prefix_len_]; }
  std::span<const Type> suffix() const {
    return std::span<const Type>(items_).subspan(prefix_len_ + 1);
  }
  std::span<Type> prefix_mut() { return std::span<Type>(items_).first(prefix_len_); }
  Type &middle_mut() { return items_[prefix_len_]; }
  std::span<Type> suffix_mut() { return std::span<Type>(items_).subspan(prefix_len_ + 1); }
  // Every element type in order (for Unpacked: prefix, middle, suffix).
  std::span<const Type> all() const { return items_; }
  std::span<Type> all_mut() { return items_; }
  bool is_empty_concrete() const { return kind_ == Kind::Concrete && items_.empty(); }

  Type to_type() &&;
  Type to_type() const &;

  void recurse(FunctionRef<void(const Type &)> f) const {
    for (const auto &t : items_) f(t);
  }
  void recurse_mut(FunctionRef<void(Type &)> f) {
    for (auto &t : items_) f(t);
  }

  friend bool operator==(const Tuple &a, const Tuple &b) {
    return a.kind_ == b.kind_ && a.prefix_len_ == b.prefix_len_ && a.items_ == b.items_;
  }
  friend int compare(const Tuple &a, const Tuple &b);
  friend void hash_into(Hasher &h, const Tuple &t);
  friend void debug_fmt(std::string &out, const Tuple &t);

private:
  explicit Tuple(Kind k) : kind_(k) {}
  Kind kind_;
  uint32_t prefix_len_ = 0; // Unpacked
  std::vector<Type> items_;
};

static_assert(sizeof(Tuple) <= 32);

} // namespace torvane
