// The tensor-dimension and shape operations the solver and the shape rules of the checker
// need: reading types as dimensions, the canonical form of a dimension, shapes in normal form,
// and shapes as tuple carriers. The canonical arithmetic belongs to the tensor-shape library;
// until it sits beside the shape records in types/shapes, dimensions are brought to a
// polynomial normal form here (sums and products of symbols with integer coefficients, in a
// fixed order; powers of one base merged, floor divisions reduced by their common factors,
// absolute values of a provable sign removed, and what does not fold kept as factors), and a
// gradual leaf makes the whole dimension gradual. Replace these with the library's
// operations once they exist.

#pragma once

#include "types/all.h"

#include <optional>
#include <vector>

namespace torvane::shape_ops {

// The value of a literal dimension; none for any other dimension.
inline std::optional<int64_t> literal_of(const Int &d) {
  if (d.kind() == Int::Kind::Literal) return d.literal_value();
  return std::nullopt;
}

// The dimension a type denotes: an integer literal, a dimension type, a solver variable, an
// integer type parameter or declaration; none otherwise.
std::optional<Int> int_from_type(const Type &t);
bool int_is_gradual(const Int &i);
// A type that is no dimension comes back unchanged; a gradual dimension becomes the unknown
// dimension; none when literal arithmetic overflows.
std::optional<Type> canonicalize_checked(const Type &t);
bool type_is_gradual_fast(const Type &t);
// Whether a solver variable sits under arithmetic (or is the type itself).
bool contains_var_in_type(const Type &t);
bool is_valid_internal_int(const Int &i);
// Whether a dimension type (or an integer literal type) is negative by its structure alone;
// false means not proven.
bool int_type_is_provably_negative(const Type &t);
Int canonicalize_int_dim(Int i);
Int type_to_dim_recover(const Type &t);
std::optional<Int> carrier_element_to_dim(const Type &t);

// A type variable whose bound is the unknown dimension stands for one dimension.
bool is_dimension_variable(const Type &t);
Type gradual_shape_middle();
IntTuple unpacked(std::vector<Int> prefix, Type middle, std::vector<Int> suffix);
IntTuple unpacked_from_parts(std::vector<Int> prefix, Type middle, std::vector<Int> suffix);
IntTuple unpacked_from_types(std::span<const Type> prefix, Type middle,
                             std::span<const Type> suffix);
IntTuple normalize(const IntTuple &s);

bool is_tuple_carrier_shape_middle(const Type &t);
std::optional<IntTuple> tuple_carrier_to_shape(const Type &t);
std::optional<IntTuple> from_shape_arg_or_tuple_carrier(const Type &t);
Type shape_to_tuple_carrier(const IntTuple &s);
// The carrier as a class's type argument stores it: a shape that is only a shape variable is the
// bare variable, any other the tuple carrier.
Type shape_to_tuple_carrier_arg(const IntTuple &s);
Type to_tuple_type(const IntTuple &s);
bool is_int_tuples_type(const Type &t);

// Whether a type can be a tensor index: false only when lowering it as an index is sure to be
// invalid (an opaque lowering counts as valid).
bool is_valid_index_type(const Type &t);

// The shaped array's shape replaced (inline, or in its carrier argument).
void set_shape(ShapedArrayType &a, IntTuple shape);

} // namespace torvane::shape_ops
