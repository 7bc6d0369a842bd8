// Broadcasting of tensor shapes with NumPy's rule: shapes align at their last dimension, the
// shorter one is padded on the left, and a dimension of size 1 stretches to the other side.
// Symbolic dimensions broadcast only when their canonical forms are equal; the gradual
// dimension yields to the other side. Shapes of partly open rank keep what can be aligned.
// Pure functions: they report nothing and return a shape, a dimension or a `ShapeError`.

#pragma once

#include "types/all.h"

#include <span>
#include <variant>
#include <vector>

namespace torvane::shapes {

template <class T> using ShapeResult = std::variant<T, ShapeError>;

template <class T> bool is_error(const ShapeResult<T> &r) {
  return std::holds_alternative<ShapeError>(r);
}

// One dimension against another; `position` names the place in the error text.
ShapeResult<Int> broadcast_dim(const Int &a, const Int &b, uint64_t position);
ShapeResult<IntTuple> broadcast_concrete(std::span<const Int> a, std::span<const Int> b);
ShapeResult<IntTuple> broadcast_concrete_with_unpacked(std::span<const Int> dims,
                                                       std::span<const Int> prefix,
                                                       const Type &middle,
                                                       std::span<const Int> suffix);
ShapeResult<IntTuple>
broadcast_unpacked_with_unpacked(std::span<const Int> prefix_a, const Type &middle_a,
                                 std::span<const Int> suffix_a, std::span<const Int> prefix_b,
                                 const Type &middle_b, std::span<const Int> suffix_b);
ShapeResult<IntTuple> broadcast_shapes(const IntTuple &a, const IntTuple &b);

// The gradual middle, or an unbounded tuple of `Any` or of the gradual dimension.
bool is_gradual_like_middle(const Type &middle);

} // namespace torvane::shapes
