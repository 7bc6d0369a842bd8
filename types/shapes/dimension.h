// Tensor dimensions (`Int`), sets of named dimensions (`NamedInts`) and the error value of
// shape operations (`ShapeError`). This file holds the records and what the type model needs
// of them (equality, ordering, hashing, visiting, printing); canonicalization and the shape
// operations build on it in their own files.
//
// An `Int` is a small expression tree: a known dimension, the gradual dimension (any integer,
// printed "int"), a dimension denoted by a type (`Symbolic`), or abs/+/-/*/floor-division/**
// of dimensions. Nodes own their children; a copy copies the tree.

#pragma once

#include "types/box.h"
#include "types/deps/adapters.h"
#include "types/function_ref.h"
#include "types/type.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace torvane {

class Int {
public:
  enum class Kind : uint8_t { Literal, Int, Symbolic, Abs, Add, Sub, Mul, FloorDiv, Pow };

  static Int literal(int64_t n) {
    Int i(Kind::Literal);
    i.literal_ = n;
    return i;
  }
  static Int gradual() { return Int(Kind::Int); }
  static Int symbolic(Type t) {
    Int i(Kind::Symbolic);
    i.symbolic_ = std::move(t);
    return i;
  }
  static Int abs(Int x) {
    Int i(Kind::Abs);
    i.left_ = Box<Int>(std::move(x));
    return i;
  }
  static Int binary(Kind k, Int l, Int r) {
    Int i(k);
    i.left_ = Box<Int>(std::move(l));
    i.right_ = Box<Int>(std::move(r));
    return i;
  }

  Kind kind() const { return kind_; }
  bool is_gradual_leaf() const { return kind_ == Kind::Int; }
  int64_t literal_value() const { return literal_; }
  const Type &symbolic_type() const { return symbolic_; }
  const Int &operand() const { return *left_; } // Abs
  const Int &left() const { return *left_; }
  const Int &right() const { return *right_; }
  Int &left_mut() { return *left_; }
  Int &right_mut() { return *right_; }
  bool is_binary() const { return kind_ >= Kind::Add; }

  Type to_type() &&;

  // The types of Symbolic nodes, depth first, left before right.
  void recurse(FunctionRef<void(const Type &)> f) const;
  void recurse_mut(FunctionRef<void(Type &)> f);

  // Precedence level used by printing (1 lowest binding to 5).
  int prec() const;
  // Prints at a minimum precedence level.
  void fmt_prec(std::string &out, int min_level) const;

  friend bool operator==(const Int &a, const Int &b);
  friend int compare(const Int &a, const Int &b);
  friend void hash_into(Hasher &h, const Int &i);
  friend void debug_fmt(std::string &out, const Int &i);

private:
  explicit Int(Kind k) : kind_(k) {}
  Kind kind_;
  int64_t literal_ = 0;
  Type symbolic_;
  Box<Int> left_;
  Box<Int> right_;
};

// The arithmetic text of a dimension.
std::string display_string(const Int &i);

// The literal coefficient of a product chain: a literal itself, or the coefficient found
// down the left operands of a product, else a literal right operand; none for other nodes.
std::optional<int64_t> literal_coefficient(const Int &x);
// A copy of `x` whose literal coefficient (as `literal_coefficient` finds it) is `c`; none
// when `x` has no coefficient.
std::optional<Int> with_literal_coefficient(const Int &x, int64_t c);

struct NamedInt {
  Name name;
  Int value;
  bool required = true;

  friend bool operator==(const NamedInt &, const NamedInt &) = default;
  friend int compare(const NamedInt &a, const NamedInt &b);
  friend void hash_into(Hasher &h, const NamedInt &n);
  friend void debug_fmt(std::string &out, const NamedInt &n);
};

class NamedInts {
public:
  // Sorts by name (stable) and merges equal names: required is or-ed, unequal values become
  // the gradual dimension.
  NamedInts(std::vector<NamedInt> entries, bool open);

  const std::vector<NamedInt> &entries() const { return entries_; }
  std::vector<NamedInt> &entries_mut() { return entries_; }
  bool open() const { return open_; }

  void recurse(FunctionRef<void(const Type &)> f) const;
  void recurse_mut(FunctionRef<void(Type &)> f);

  friend bool operator==(const NamedInts &, const NamedInts &) = default;
  friend int compare(const NamedInts &a, const NamedInts &b);
  friend void hash_into(Hasher &h, const NamedInts &n);
  friend void debug_fmt(std::string &out, const NamedInts &n);

private:
  std::vector<NamedInt> entries_;
  bool open_;
};

// The error value of every shape operation; each variant prints as one message.
class ShapeError {
public:
  enum class Kind : uint8_t {
    RankMismatch,
    InvalidDimensionValue,
    Message,
    DimensionMismatch,
    NestedTypeVariable,
    ScalarIndex,
    TooManyIndices,
    InvalidIndex,
    Unsupported,
  };

  static ShapeError rank_mismatch(uint64_t got, uint64_t expected) {
    ShapeError e(Kind::RankMismatch);
    e.a_ = got;
    e.b_ = expected;
    return e;
  }
  static ShapeError invalid_dimension_value(std::string reason, int64_t value) {
    ShapeError e(Kind::InvalidDimensionValue);
    e.texts_ = {std::move(reason)};
    e.value_ = value;
    return e;
  }
  static ShapeError message(std::string m) { return with_text(Kind::Message, std::move(m)); }
  static ShapeError dimension_mismatch(std::string got, std::string got_canonical,
                                       std::string expected, std::string expected_canonical) {
    ShapeError e(Kind::DimensionMismatch);
    e.texts_ = {std::move(got), std::move(got_canonical), std::move(expected),
                std::move(expected_canonical)};
    return e;
  }
  static ShapeError nested_type_variable() { return ShapeError(Kind::NestedTypeVariable); }
  static ShapeError scalar_index() { return ShapeError(Kind::ScalarIndex); }
  static ShapeError too_many_indices(uint64_t got, uint64_t max) {
    ShapeError e(Kind::TooManyIndices);
    e.a_ = got;
    e.b_ = max;
    return e;
  }
  static ShapeError invalid_index(std::string m) {
    return with_text(Kind::InvalidIndex, std::move(m));
  }
  static ShapeError unsupported(std::string m) {
    return with_text(Kind::Unsupported, std::move(m));
  }

  Kind kind() const { return kind_; }
  std::string message_text() const;

private:
  explicit ShapeError(Kind k) : kind_(k) {}
  static ShapeError with_text(Kind k, std::string t) {
    ShapeError e(k);
    e.texts_ = {std::move(t)};
    return e;
  }
  Kind kind_;
  uint64_t a_ = 0;
  uint64_t b_ = 0;
  int64_t value_ = 0;
  std::vector<std::string> texts_;
};

} // namespace torvane
