// Shapes joined end to end, reduced over some of their axes, and folded into one dimension
// (the product and the sum of their dimensions). Pure functions over shapes whose rank may be
// partly or wholly open; failures come back as `ShapeError` values.

#pragma once

#include "lib/alt/shapes/shape_broadcast.h"
#include "types/all.h"

#include <optional>
#include <span>
#include <string>
#include <utility>

namespace torvane::shapes {

// The first shape's dimensions, then the second's; two open shapes give the open shape.
IntTuple concat_shapes(const IntTuple &a, const IntTuple &b);

// The conventions of one reduction, chosen by the caller.
struct AxisReductionStyle {
  std::string out_of_range_message;
  std::string duplicate_message;
  bool empty_axes_reduce_all = false;
  bool scalar_accepts_axis_zero = false;
  bool scalar_accepts_axis_tuple = false;
};

// Absent `axes` reduce every axis.
ShapeResult<IntTuple> reduce_axis_shape(const IntTuple &shape,
                                        const std::optional<std::vector<int64_t>> &axes,
                                        bool keepdims, const AxisReductionStyle &style,
                                        bool axes_written_as_tuple);

// The product of a shape's dimensions (gradual when multiplying out could exceed four terms)
// and their sum.
Int shape_product(const IntTuple &shape);
Int shape_sum(const IntTuple &shape);
bool product_factor_is_definitely_zero(const Int &d);
bool product_factor_is_constant(const Int &d);
// Whether the number of terms can be estimated, and its bound (at most 5).
std::pair<bool, uint64_t> product_canonicalization_term_count(const Int &d);

} // namespace torvane::shapes
