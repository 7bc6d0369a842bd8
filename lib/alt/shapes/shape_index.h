// Indexing of tensor shapes, NumPy style: an integer removes an axis, a slice resizes it,
// `None` inserts an axis of length 1, one ellipsis stands for the axes not named, and integer
// arrays (advanced indices) broadcast together and replace the axes they consume.
//
// Two layers. The lowering reads the *type* of an index into index components; it never
// fails: a type that cannot be an index lowers to `Invalid`, one whose effect cannot be known
// to `Opaque`. The shape layer applies index operations to a shape and gives the new shape or
// a `ShapeError`. `index_shape_from_type` joins the two for the shape language.

#pragma once

#include "lib/alt/shapes/shape_broadcast.h"
#include "types/all.h"

#include <optional>
#include <span>
#include <vector>

namespace torvane::shapes {

struct IndexOp {
  enum class Kind : uint8_t { Integer, Slice, Tensor, Sequence, NewAxis };
  Kind kind = Kind::Integer;
  std::optional<Int> start, stop, step; // Slice
  std::vector<Int> dims;                // Tensor: the index array's shape; Sequence: its length

  static IndexOp integer() { return IndexOp{}; }
  static IndexOp new_axis() { return IndexOp{Kind::NewAxis, {}, {}, {}, {}}; }
  static IndexOp slice(std::optional<Int> start, std::optional<Int> stop, std::optional<Int> step) {
    return IndexOp{Kind::Slice, std::move(start), std::move(stop), std::move(step), {}};
  }
  static IndexOp tensor(std::vector<Int> dims) {
    return IndexOp{Kind::Tensor, {}, {}, {}, std::move(dims)};
  }
  static IndexOp sequence(Int length) {
    std::vector<Int> d;
    d.push_back(std::move(length));
    return IndexOp{Kind::Sequence, {}, {}, {}, std::move(d)};
  }

  bool consumes() const { return kind != Kind::NewAxis; }
  bool is_advanced() const { return kind == Kind::Tensor || kind == Kind::Sequence; }
  const Int &sequence_length() const { return dims.front(); }

  friend bool operator==(const IndexOp &, const IndexOp &) = default;
};

// An index operation or the ellipsis marker.
struct IndexComponent {
  bool ellipsis = false;
  IndexOp op;

  static IndexComponent of(IndexOp op) { return IndexComponent{false, std::move(op)}; }
  static IndexComponent ellipsis_marker() { return IndexComponent{true, {}}; }

  friend bool operator==(const IndexComponent &a, const IndexComponent &b) {
    return a.ellipsis == b.ellipsis && (a.ellipsis || a.op == b.op);
  }
};

struct IndexTypeLowering {
  enum class Kind : uint8_t { Components, Opaque, Invalid };
  Kind kind = Kind::Opaque;
  std::vector<IndexComponent> components;

  static IndexTypeLowering of(std::vector<IndexComponent> c) {
    return IndexTypeLowering{Kind::Components, std::move(c)};
  }
  static IndexTypeLowering one(IndexOp op) { return of({IndexComponent::of(std::move(op))}); }
  static IndexTypeLowering opaque() { return IndexTypeLowering{Kind::Opaque, {}}; }
  static IndexTypeLowering invalid() { return IndexTypeLowering{Kind::Invalid, {}}; }
};

struct IntegerLowering {
  enum class Kind : uint8_t { Dimension, Opaque, NotInteger };
  Kind kind = Kind::NotInteger;
  Int dim = Int::gradual();

  static IntegerLowering dimension(Int d) { return IntegerLowering{Kind::Dimension, std::move(d)}; }
  static IntegerLowering opaque() { return IntegerLowering{Kind::Opaque, Int::gradual()}; }
  static IntegerLowering not_integer() { return IntegerLowering{}; }
};

struct SliceBoundLowering {
  enum class Kind : uint8_t { Absent, Dimension, Opaque, Invalid };
  Kind kind = Kind::Invalid;
  Int dim = Int::gradual();
};

// Lowering of index types; `nested` is true for an element of a tuple index.
IndexTypeLowering lower_index_type_in_position(const Type &ty, bool nested);
IntegerLowering lower_integer_type(const Type &ty);
// The length of an integer tuple.
IntegerLowering lower_integer_tuple(const Type &ty);
IndexTypeLowering lower_index_restriction(const Restriction &r, bool nested);
IndexTypeLowering combine_index_alternatives(std::span<const Type> alternatives, bool nested);
IndexTypeLowering lower_slice(const Type &ty);
SliceBoundLowering lower_slice_component(const Type &ty);
SliceBoundLowering lower_slice_members(std::span<const Type> members);
bool is_unresolved_tuple_middle(const Type &ty);
// Whether a type can be an index at all (an opaque lowering counts as valid).
bool is_valid_index_type(const Type &ty);

// The shape layer.
ShapeResult<IntTuple> index_shape_from_type(const IntTuple &shape, const Type &index_type);
ShapeResult<IntTuple> index_shape_int(const IntTuple &shape);
ShapeResult<IntTuple> index_shape_slice(const IntTuple &shape, const std::optional<Int> &start,
                                        const std::optional<Int> &stop,
                                        const std::optional<Int> &step);
ShapeResult<IntTuple> index_shape_tensor(const IntTuple &shape, std::span<const Int> dims);
ShapeResult<IntTuple> index_shape_multi(const IntTuple &shape, std::span<const IndexOp> before,
                                        std::span<const IndexOp> after, bool has_ellipsis);

// Dimension arithmetic (raw: the result reaches canonical form with its shape).
Int adjust_negative(const Int &index, const Int &dim);
Int sub_dim(const Int &stop, const Int &start);
Int apply_step(const Int &len, const std::optional<Int> &step);
Int slice_length(const Int &dim, const std::optional<Int> &start, const std::optional<Int> &stop,
                 const std::optional<Int> &step);

} // namespace torvane::shapes

namespace torvane::shapes {

// Index operations read from index *types* in expressions: `None`, integer scalars, integer
// lists and tuples, and shaped arrays of integers with a concrete shape; none for anything
// that cannot be analysed (bool, Any, masks, slice values).
std::optional<IndexOp> classify_shaped_array_index_type(const Type &ty);
// int, a dimension, an integer literal, or a non-empty union of those.
bool is_integer_index_scalar_type(const Type &ty);

} // namespace torvane::shapes
