// Tensor shapes (`IntTuple`) and shaped-array class types (`ShapedArrayType`): the records the
// type model holds, compares, hashes, visits and prints. A shape is `Concrete` (a list of
// dimensions), `Gradual` (rank and dimensions open) or `Unpacked` (a fixed prefix, one middle
// type standing for a run of dimensions, a fixed suffix). Construction with normalization and
// the shape operations come with the tensor-shape work and build on these records.

#pragma once

#include "types/class.h"
#include "types/box.h"
#include "types/function_ref.h"
#include "types/shapes/dimension.h"
#include "types/type.h"

#include <optional>
#include <string>
#include <vector>

namespace torvane {

class IntTuple {
public:
  enum class Kind : uint8_t { Concrete, Gradual, Unpacked };

  static IntTuple concrete(std::vector<Int> dims) {
    IntTuple t(Kind::Concrete);
    t.prefix_ = std::move(dims);
    return t;
  }
  static IntTuple gradual() { return IntTuple(Kind::Gradual); }
  // Assembled as given, without normalization.
  static IntTuple unpacked_raw(std::vector<Int> prefix, Type middle, std::vector<Int> suffix) {
    IntTuple t(Kind::Unpacked);
    t.prefix_ = std::move(prefix);
    t.middle_ = std::move(middle);
    t.suffix_ = std::move(suffix);
    return t;
  }

  Kind kind() const { return kind_; }
  bool is_shapeless() const { return kind_ == Kind::Gradual; }
  // Concrete: the dimensions. Unpacked: the prefix.
  const std::vector<Int> &dims() const { return prefix_; }
  const std::vector<Int> &prefix() const { return prefix_; }
  const Type &middle() const { return middle_; }
  const std::vector<Int> &suffix() const { return suffix_; }
  std::vector<Int> &prefix_mut() { return prefix_; }
  Type &middle_mut() { return middle_; }
  std::vector<Int> &suffix_mut() { return suffix_; }

  // Replaces gradual parts by the materialization marker: each gradual dimension of the
  // concrete list, prefix or suffix becomes Symbolic(Materialization); a gradual shape becomes
  // an unpacked shape whose only part is the marker. The middle stays.
  void materialize();

  Type to_type() &&;

  // The types inside the dimensions of the list or prefix, the middle, then the suffix's.
  void recurse(FunctionRef<void(const Type &)> f) const;
  void recurse_mut(FunctionRef<void(Type &)> f);

  friend bool operator==(const IntTuple &a, const IntTuple &b);
  friend int compare(const IntTuple &a, const IntTuple &b);
  friend void hash_into(Hasher &h, const IntTuple &t);
  friend void debug_fmt(std::string &out, const IntTuple &t);

private:
  explicit IntTuple(Kind k) : kind_(k) {}
  Kind kind_;
  std::vector<Int> prefix_;
  Type middle_;
  std::vector<Int> suffix_;
};

// The shape's text, without brackets ("()", "*IntTuple", "2, *Ts, 3").
std::string display_string(const IntTuple &t);

class ShapedArrayType {
public:
  // Where the shape lives: inline, or in the class's type argument at `index`.
  struct Storage {
    enum class Kind : uint8_t { Inline, TupleCarrier };
    Kind kind = Kind::Inline;
    std::optional<IntTuple> shape; // Inline
    size_t index = 0;              // TupleCarrier
  };

  ShapedArrayType(ClassType base, IntTuple shape)
      : base_class_(std::move(base)), storage_{Storage::Kind::Inline, std::move(shape), 0} {}
  static ShapedArrayType tuple_carrier(ClassType base, size_t index) {
    ShapedArrayType s(std::move(base), IntTuple::gradual());
    s.storage_ = Storage{Storage::Kind::TupleCarrier, std::nullopt, index};
    return s;
  }

  const ClassType &base_class() const { return base_class_; }
  ClassType &base_class_mut() { return base_class_; }
  const Storage &storage() const { return storage_; }
  Storage &storage_mut() { return storage_; }
  // The inline shape, when the storage is Inline.
  const IntTuple *inline_shape() const { return storage_.shape ? &*storage_.shape : nullptr; }
  // The shape as a value: a copy of the inline shape, or the carrier argument read as a shape
  // (an IntTuple argument as it is; a tuple of dimension types converted dimension by
  // dimension). A carrier index past the arguments, or an argument that is no shape, is a
  // broken invariant.
  IntTuple shape() const;

  Type to_type() &&;

  // The base class's types, then the inline shape's.
  void recurse(FunctionRef<void(const Type &)> f) const;
  void recurse_mut(FunctionRef<void(Type &)> f);

  friend bool operator==(const ShapedArrayType &a, const ShapedArrayType &b);
  friend int compare(const ShapedArrayType &a, const ShapedArrayType &b);
  friend void hash_into(Hasher &h, const ShapedArrayType &s);
  friend void debug_fmt(std::string &out, const ShapedArrayType &s);

private:
  ClassType base_class_;
  Storage storage_;
};

} // namespace torvane
