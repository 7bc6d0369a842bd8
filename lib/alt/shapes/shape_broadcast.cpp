// Broadcasting of tensor shapes (see the header). Dimensions are compared in canonical form.

#include "lib/alt/shapes/shape_broadcast.h"

#include "lib/solver/shapes/shape_ops.h"
#include "types/display.h"
#include "types/tuple.h"

#include <fmt/format.h>

#include <algorithm>

namespace torvane::shapes {

namespace {

std::vector<Int> copy_dims(std::span<const Int> dims) { return {dims.begin(), dims.end()}; }

bool is_literal(const Int &i, int64_t v) {
  return i.kind() == Int::Kind::Literal && i.literal_value() == v;
}

} // namespace

bool is_gradual_like_middle(const Type &middle) {
  // An `IntTuple` middle counts when its shape is unknown. One with known dimensions has a fixed
  // length and does not.
  if (const auto *s = middle.get_if<TypeKind::IntTuple>()) return s->is_shapeless();
  const auto *tu = middle.get_if<TypeKind::Tuple>();
  if (tu == nullptr || !tu->is_unbounded()) return false;
  const Type &e = tu->element();
  if (e.is_any()) return true;
  const auto *d = e.get_if<TypeKind::Int>();
  return d != nullptr && d->is_gradual_leaf();
}

ShapeResult<Int> broadcast_dim(const Int &a, const Int &b, uint64_t position) {
  // Canonical forms make equality independent of how a size was written, so two spellings of one
  // symbolic sum can match. The result is canonical too.
  Int a2 = shape_ops::canonicalize_int_dim(a);
  Int b2 = shape_ops::canonicalize_int_dim(b);
  if (a2 == b2) return a2;
  // Size 1 is tested before the gradual dimension. For 1 against an unknown size the result is the
  // unknown size. With the tests swapped it would be 1, although the other side may be larger.
  if (is_literal(a2, 1)) return b2;
  if (is_literal(b2, 1)) return a2;
  if (a2.is_gradual_leaf()) return b2;
  if (b2.is_gradual_leaf()) return a2;
  // What remains is two different sizes of which neither is 1 or gradual, such as 3 against 4, or
  // `N` against 3.
  std::string at = display_string(Int(a2).to_type());
  std::string bt = display_string(Int(b2).to_type());
  return ShapeError::message(fmt::format(
      "Cannot broadcast dimension {} with dimension {} at position {}", at, bt, position));
}

ShapeResult<IntTuple> broadcast_concrete(std::span<const Int> a, std::span<const Int> b) {
  const size_t n = std::max(a.size(), b.size());
  std::vector<Int> out(n, Int::gradual());
  for (size_t i = 0; i < n; ++i) {
    // `i` counts from the right and `pos` from the left of the result. For (8, 1, 6) and (7, 6),
    // `n` is 3: position 2 gives 6, position 1 stretches 1 to 7, and position 0 takes 8, so the
    // result is (8, 7, 6).
    const size_t pos = n - 1 - i;
    const bool in_a = i < a.size();
    const bool in_b = i < b.size();
    if (in_a && in_b) {
      ShapeResult<Int> d = broadcast_dim(a[a.size() - 1 - i], b[b.size() - 1 - i], pos);
      if (auto *e = std::get_if<ShapeError>(&d)) return std::move(*e);
      out[pos] = std::get<Int>(std::move(d));
    } else {
      out[pos] = in_a ? a[a.size() - 1 - i] : b[b.size() - 1 - i];
    }
  }
  // Dimensions taken from one side alone have not passed through `broadcast_dim`, so the canonical
  // form is applied to the whole result.
  for (Int &d : out) d = shape_ops::canonicalize_int_dim(std::move(d));
  return IntTuple::concrete(std::move(out));
}

ShapeResult<IntTuple> broadcast_concrete_with_unpacked(std::span<const Int> dims,
                                                       std::span<const Int> prefix,
                                                       const Type &middle,
                                                       std::span<const Int> suffix) {
  const size_t c = dims.size();
  const size_t s = suffix.size();
  const size_t j = std::min(s, c);
  // The leading part of the suffix has no partner in `dims` and is copied. For `dims` (5) and
  // suffix (2, 1), `j` is 1: the 2 is copied and 5 meets 1, which gives the suffix (2, 5).
  std::vector<Int> new_suffix(suffix.begin(), suffix.begin() + static_cast<ptrdiff_t>(s - j));
  for (size_t k = 0; k < j; ++k) {
    ShapeResult<Int> d = broadcast_dim(dims[c - j + k], suffix[s - j + k], s - j + k);
    if (auto *e = std::get_if<ShapeError>(&d)) return std::move(*e);
    new_suffix.push_back(std::get<Int>(std::move(d)));
  }
  // The remaining concrete dimensions reach into the middle, whose length is unknown. A gradual
  // middle absorbs them together with the prefix. For a named middle, such as `*Ts`, it is unknown
  // which dimension meets which, so this is an error.
  if (c > s) {
    if (is_gradual_like_middle(middle)) {
      return shape_ops::unpacked_from_parts({}, shape_ops::gradual_shape_middle(),
                                            std::move(new_suffix));
    }
    return ShapeError::message(
        "Cannot broadcast concrete dims with variadic shape: alignment is ambiguous");
  }
  // Here the suffix took in all the concrete dimensions, so the prefix and the middle pass through
  // unchanged.
  return shape_ops::unpacked_from_parts(copy_dims(prefix), middle, std::move(new_suffix));
}

namespace {

Type canonical_middle(const Type &m) {
  // A middle that is an `Int` is compared in canonical form. One that cannot be made canonical
  // counts as the gradual dimension.
  if (!m.is(TypeKind::Int)) return m;
  std::optional<Type> c = shape_ops::canonicalize_checked(m);
  return c ? std::move(*c) : Int::gradual().to_type();
}

} // namespace

ShapeResult<IntTuple>
broadcast_unpacked_with_unpacked(std::span<const Int> prefix_a, const Type &middle_a,
                                 std::span<const Int> suffix_a, std::span<const Int> prefix_b,
                                 const Type &middle_b, std::span<const Int> suffix_b) {
  const size_t m = std::min(suffix_a.size(), suffix_b.size());
  std::vector<Int> new_suffix;
  new_suffix.reserve(m);
  // The pairs are taken from the right. When one suffix is longer, its extra leading dimensions
  // face the other shape's middle and cannot be paired.
  for (size_t k = 0; k < m; ++k) {
    ShapeResult<Int> d =
        broadcast_dim(suffix_a[suffix_a.size() - (m - k)], suffix_b[suffix_b.size() - (m - k)], 0);
    if (auto *e = std::get_if<ShapeError>(&d)) return std::move(*e);
    new_suffix.push_back(std::get<Int>(std::move(d)));
  }
  const bool same_middle = canonical_middle(middle_a) == canonical_middle(middle_b);
  // Equal middles stand for the same run of dimensions, so with suffixes of equal length the
  // prefixes line up as well. (2, *Ts, 3) and (1, *Ts, 1) give (2, *Ts, 3). Two gradual middles
  // may differ in length even when they are equal as types.
  if (suffix_a.size() == suffix_b.size() && same_middle && !is_gradual_like_middle(middle_a)) {
    ShapeResult<IntTuple> p = broadcast_concrete(prefix_a, prefix_b);
    if (auto *e = std::get_if<ShapeError>(&p)) return std::move(*e);
    IntTuple prefix = std::get<IntTuple>(std::move(p));
    if (prefix.kind() != IntTuple::Kind::Concrete) {
      TORVANE_FATAL("broadcast_concrete returns a concrete shape");
    }
    return shape_ops::unpacked_from_parts(std::move(prefix.prefix_mut()), middle_a,
                                          std::move(new_suffix));
  }
  // Without that alignment the shared suffix is what can be kept. Suffixes (4, 3) and (3) leave an
  // unknown front followed by 3.
  return shape_ops::unpacked_from_parts({}, shape_ops::gradual_shape_middle(),
                                        std::move(new_suffix));
}

ShapeResult<IntTuple> broadcast_shapes(const IntTuple &a, const IntTuple &b) {
  using K = IntTuple::Kind;
  static const std::vector<Int> kNone;
  // A gradual shape is passed to the helpers as an unpacked one with empty prefix and suffix and
  // this middle, so they need no case of their own for it.
  const Type gradual = shape_ops::gradual_shape_middle();
  if (a.kind() == K::Gradual && b.kind() == K::Gradual) return IntTuple::gradual();
  if (a.kind() == K::Concrete) {
    if (b.kind() == K::Concrete) return broadcast_concrete(a.dims(), b.dims());
    if (b.kind() == K::Gradual)
      return broadcast_concrete_with_unpacked(a.dims(), kNone, gradual, kNone);
    return broadcast_concrete_with_unpacked(a.dims(), b.prefix(), b.middle(), b.suffix());
  }
  if (b.kind() == K::Concrete) {
    if (a.kind() == K::Gradual)
      return broadcast_concrete_with_unpacked(b.dims(), kNone, gradual, kNone);
    // The concrete side goes first whatever the order of the arguments. The resulting sizes do not
    // depend on that order, but an error message names the concrete side's dimension first.
    return broadcast_concrete_with_unpacked(b.dims(), a.prefix(), a.middle(), a.suffix());
  }
  if (a.kind() == K::Gradual) {
    return broadcast_unpacked_with_unpacked(kNone, gradual, kNone, b.prefix(), b.middle(),
                                            b.suffix());
  }
  if (b.kind() == K::Gradual) {
    return broadcast_unpacked_with_unpacked(a.prefix(), a.middle(), a.suffix(), kNone, gradual,
                                            kNone);
  }
  return broadcast_unpacked_with_unpacked(a.prefix(), a.middle(), a.suffix(), b.prefix(),
                                          b.middle(), b.suffix());
}

} // namespace torvane::shapes
