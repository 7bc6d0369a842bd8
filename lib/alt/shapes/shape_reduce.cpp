// Concatenation, axis reduction, product and sum of shapes (see the header).

#include "lib/alt/shapes/shape_reduce.h"

#include "lib/solver/shapes/shape_ops.h"

#include <algorithm>

namespace torvane::shapes {

namespace {

std::vector<Int> canonical(std::vector<Int> dims) {
  for (Int &d : dims) d = shape_ops::canonicalize_int_dim(std::move(d));
  return dims;
}

std::vector<Int> joined(std::span<const Int> a, std::span<const Int> b) {
  std::vector<Int> out(a.begin(), a.end());
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

// The literal held by an integer literal type inside a symbolic dimension.
const Lit *symbolic_literal(const Int &d) {
  // The returned pointer refers into the given dimension and is valid only as long as that
  // dimension lives.
  if (d.kind() != Int::Kind::Symbolic) return nullptr;
  const auto *l = d.symbolic_type().get_if<TypeKind::Literal>();
  return l != nullptr ? &l->value : nullptr;
}

// Removes a single layer of symbolic wrapping; callers recurse or loop to get through several.
const Int *symbolic_int(const Int &d) {
  if (d.kind() != Int::Kind::Symbolic) return nullptr;
  return d.symbolic_type().get_if<TypeKind::Int>();
}

std::optional<int64_t> literal_i64(const Lit &l) {
  // A non-integer literal breaks an invariant of dimensions and is fatal, whereas an integer
  // without a 64-bit value gives an empty result that callers must handle.
  if (!l.is_int()) TORVANE_FATAL("an Int dimension cannot contain a non-integer literal");
  return l.as_int().as_i64();
}

} // namespace

// Keeps the known dimensions at the outer ends of the result and leaves at most one open stretch
// between them.
IntTuple concat_shapes(const IntTuple &a, const IntTuple &b) {
  using K = IntTuple::Kind;
  if (a.kind() == K::Concrete) {
    switch (b.kind()) {
    case K::Concrete:
      return IntTuple::concrete(canonical(joined(a.dims(), b.dims())));
    case K::Gradual:
      // Joining (2, 3) with a gradual shape keeps 2 and 3 as the prefix before an open middle.
      return shape_ops::unpacked(a.dims(), shape_ops::gradual_shape_middle(), {});
    case K::Unpacked:
      return shape_ops::unpacked(joined(a.dims(), b.prefix()), b.middle(), b.suffix());
    }
  }
  // Both sides have an open stretch here, and a shape can hold only one middle. The result is
  // therefore fully gradual, and even a known prefix of the left side is given up.
  if (b.kind() != K::Concrete) return IntTuple::gradual();
  if (a.kind() == K::Gradual) {
    return shape_ops::unpacked({}, shape_ops::gradual_shape_middle(), b.dims());
  }
  // The dimensions of the right side follow the open middle, so they extend the suffix and can
  // still be reached from the end.
  return shape_ops::unpacked(a.prefix(), a.middle(), joined(a.suffix(), b.dims()));
}

ShapeResult<IntTuple> reduce_axis_shape(const IntTuple &shape,
                                        const std::optional<std::vector<int64_t>> &axes,
                                        bool keepdims, const AxisReductionStyle &style,
                                        bool axes_written_as_tuple) {
  using K = IntTuple::Kind;
  // Missing axes reduce everything. An empty axis list does so only if the style says so;
  // otherwise the shape is returned unchanged below.
  const bool total = !axes || (axes->empty() && style.empty_axes_reduce_all);
  if (total) {
    // Without kept dimensions a full reduction is a scalar whatever the rank, so this works for
    // gradual shapes too. With them the rank must be known: (2, 3) becomes (1, 1).
    if (!keepdims) return IntTuple::concrete({});
    if (shape.kind() == K::Concrete) {
      return IntTuple::concrete(std::vector<Int>(shape.dims().size(), Int::literal(1)));
    }
    return ShapeError::unsupported("reduction over a symbolic number of axes");
  }
  if (axes->empty()) return shape;
  if (shape.kind() == K::Gradual) return ShapeError::unsupported("reduction over an unknown rank");
  auto out_of_range = [&] { return ShapeError::message(style.out_of_range_message); };
  auto duplicate = [&] { return ShapeError::message(style.duplicate_message); };
  // Drops the marked dimensions, or turns them into 1 when dimensions are kept; the others stay in
  // order. `marked` must be as long as `dims`.
  auto rebuild = [&](std::span<const Int> dims, const std::vector<bool> &marked) {
    std::vector<Int> out;
    for (size_t i = 0; i < dims.size(); ++i) {
      if (!marked[i]) {
        out.push_back(dims[i]);
      } else if (keepdims) {
        out.push_back(Int::literal(1));
      }
    }
    return out;
  };
  if (shape.kind() == K::Concrete) {
    const std::vector<Int> &dims = shape.dims();
    const auto h = static_cast<int64_t>(dims.size());
    // A scalar has no valid position, so the general range check would refuse every axis. The
    // style decides whether 0 and -1 are accepted regardless.
    if (h == 0) {
      const bool accepts = style.scalar_accepts_axis_zero &&
                           (!axes_written_as_tuple || style.scalar_accepts_axis_tuple);
      auto zeroish = [](int64_t a) { return a == 0 || a == -1; };
      if (!accepts || !zeroish((*axes)[0])) return out_of_range();
      // The second axis settles the outcome, so later ones are not looked at: (0, -1) is a
      // duplicate and (0, 3) is out of range.
      if (axes->size() >= 2) return zeroish((*axes)[1]) ? duplicate() : out_of_range();
      return IntTuple::concrete({});
    }
    std::vector<bool> marked(dims.size(), false);
    for (int64_t a : *axes) {
      int64_t pos = a;
      // With rank 3 the valid axes run from -3 to 2, and -1 maps to position 2. The axes (2, -1)
      // thus mark the same position and are reported as a duplicate.
      if (a < -h || a >= h) return out_of_range();
      if (a < 0) pos = h + a;
      if (marked[static_cast<size_t>(pos)]) return duplicate();
      marked[static_cast<size_t>(pos)] = true;
    }
    return IntTuple::concrete(canonical(rebuild(dims, marked)));
  }
  const std::vector<Int> &p = shape.prefix();
  const std::vector<Int> &s = shape.suffix();
  const auto h = static_cast<int64_t>(p.size());
  const auto g = static_cast<int64_t>(s.size());
  std::vector<bool> mp(p.size(), false);
  std::vector<bool> ms(s.size(), false);
  // Axes from 0 up can only be placed in the prefix and negative ones only in the suffix, since
  // the length of the middle is unknown. With prefix (2, 3) and suffix (4), axis 1 hits the 3 and
  // axis -1 the 4, while 2 and -2 are refused.
  for (int64_t a : *axes) {
    std::vector<bool> *marks = nullptr;
    int64_t pos = 0;
    if (a >= 0 && a < h) {
      marks = &mp;
      pos = a;
    } else if (a < 0 && a >= -g) {
      marks = &ms;
      pos = g + a;
    } else {
      return ShapeError::unsupported("reduction axis depends on a symbolic rank");
    }
    if ((*marks)[static_cast<size_t>(pos)]) return duplicate();
    (*marks)[static_cast<size_t>(pos)] = true;
  }
  return shape_ops::unpacked(rebuild(p, mp), shape.middle(), rebuild(s, ms));
}

// True only if the zero can be proven from the structure; false means unknown as much as nonzero.
// One zero operand is enough for a product, while sums and other operations are not examined.
bool product_factor_is_definitely_zero(const Int &d) {
  switch (d.kind()) {
  case Int::Kind::Literal:
    return d.literal_value() == 0;
  case Int::Kind::Symbolic:
    if (const Int *inner = symbolic_int(d)) return product_factor_is_definitely_zero(*inner);
    if (const Lit *l = symbolic_literal(d); l != nullptr && l->is_int()) {
      // An integer without a 64-bit value compares unequal to 0 here and so does not count as
      // zero.
      return l->as_int().as_i64() == std::optional<int64_t>(0);
    }
    return false;
  case Int::Kind::Abs:
    return product_factor_is_definitely_zero(d.operand());
  case Int::Kind::Mul:
    return product_factor_is_definitely_zero(d.left()) ||
           product_factor_is_definitely_zero(d.right());
  default:
    return false;
  }
}

// Tells whether a dimension is built from literals alone. The default branch reads both operands,
// so it relies on the remaining kinds being binary.
bool product_factor_is_constant(const Int &d) {
  switch (d.kind()) {
  case Int::Kind::Literal:
    return true;
  case Int::Kind::Int:
    return false;
  case Int::Kind::Abs:
    return product_factor_is_constant(d.operand());
  case Int::Kind::Symbolic:
    if (const Int *inner = symbolic_int(d)) return product_factor_is_constant(*inner);
    if (const Lit *l = symbolic_literal(d)) {
      if (!l->is_int()) TORVANE_FATAL("an Int dimension cannot contain a non-integer literal");
      return true;
    }
    return false;
  default:
    return product_factor_is_constant(d.left()) && product_factor_is_constant(d.right());
  }
}

// Estimates how many terms a dimension has once products are multiplied out. The flag is false if
// a literal inside has no 64-bit value, and then the count must not be used.
std::pair<bool, uint64_t> product_canonicalization_term_count(const Int &d) {
  constexpr uint64_t kCap = 5;
  switch (d.kind()) {
  case Int::Kind::Literal:
  case Int::Kind::Int:
    return {true, 1};
  case Int::Kind::Symbolic:
    if (const Lit *l = symbolic_literal(d)) return {literal_i64(*l).has_value(), 1};
    if (const Int *inner = symbolic_int(d)) return product_canonicalization_term_count(*inner);
    return {true, 1};
  case Int::Kind::Abs:
    return product_canonicalization_term_count(d.operand());
  default:
    break;
  }
  auto [lp, lt] = product_canonicalization_term_count(d.left());
  auto [rp, rt] = product_canonicalization_term_count(d.right());
  if (!lp || !rp) return {false, 0};
  switch (d.kind()) {
  case Int::Kind::Add:
  case Int::Kind::Sub:
    return {true, std::min(kCap, lt + rt)};
  case Int::Kind::Mul:
    // Multiplying out pairs every left term with every right one: (a + b) * (c + d) counts 4.
    // Three terms times two would be 6 and is capped to 5.
    return {true, std::min(kCap, lt * rt)};
  default:
    return {true, lt};
  }
}

Int shape_product(const IntTuple &shape) {
  switch (shape.kind()) {
  case IntTuple::Kind::Gradual:
    return Int::gradual();
  case IntTuple::Kind::Unpacked:
    for (const std::vector<Int> *part : {&shape.prefix(), &shape.suffix()}) {
      for (const Int &d : *part) {
        // A zero in a known end makes the whole product 0, whatever the open middle holds.
        if (product_factor_is_definitely_zero(d)) return Int::literal(0);
      }
    }
    return Int::gradual();
  case IntTuple::Kind::Concrete:
    break;
  }
  const std::vector<Int> &dims = shape.dims();
  for (const Int &d : dims) {
    // Comes before the test for literals without a 64-bit value, so a shape with a zero gives 0
    // even if another dimension could not be represented.
    if (product_factor_is_definitely_zero(d)) return Int::literal(0);
  }
  // The empty product: a scalar shape holds one element.
  if (dims.empty()) return Int::literal(1);
  for (const Int &d : dims) {
    if (!product_canonicalization_term_count(d).first) return Int::gradual();
  }
  std::vector<const Int *> factors;
  for (const Int &d : dims) {
    const Int *seen = &d;
    while (const Int *inner = symbolic_int(*seen)) seen = inner;
    // Factors equal to 1 are left out so that they neither use up the term limit nor hide that a
    // single factor remains.
    if (const Lit *l = symbolic_literal(*seen)) {
      if (literal_i64(*l) == std::optional<int64_t>(1)) continue;
    }
    // Anything to the power of 0 is 1, so the factor can go even if its base is unknown.
    if (seen->kind() == Int::Kind::Pow && product_factor_is_definitely_zero(seen->right())) {
      continue;
    }
    // Catches constant expressions that work out to 1, such as 3 - 2. Dimensions with unknowns are
    // not canonicalized for this test.
    if (product_factor_is_constant(*seen) &&
        shape_ops::canonicalize_int_dim(*seen) == Int::literal(1)) {
      continue;
    }
    factors.push_back(&d);
  }
  if (factors.empty()) return Int::literal(1);
  // A lone factor needs no multiplying out, so the term limit does not apply to it.
  if (factors.size() == 1) return shape_ops::canonicalize_int_dim(*factors[0]);
  uint64_t running = 1;
  for (size_t i = 0; i < factors.size(); ++i) {
    const uint64_t n = product_canonicalization_term_count(*factors[i]).second;
    const uint64_t next = running * n; // both at most 5: no overflow
    if (i + 1 == factors.size()) {
      // The product may expand to at most 4 terms. Two factors of two terms each reach 4 and pass;
      // a third makes 8 and the result is gradual.
      if (next > 4) return Int::gradual();
    } else {
      // Each count is at least 1, so a running value that has reached 5 cannot fall back below the
      // limit.
      running = std::min<uint64_t>(next, 5);
    }
  }
  Int acc = Int::literal(1);
  for (const Int *f : factors) {
    acc = Int::binary(Int::Kind::Mul, std::move(acc), shape_ops::canonicalize_int_dim(*f));
  }
  std::optional<Type> c = shape_ops::canonicalize_checked(std::move(acc).to_type());
  // If the checked canonicalization yields no result, the product is reported as unknown instead
  // of in an unreduced form.
  if (!c) return Int::gradual();
  const Int *out = c->get_if<TypeKind::Int>();
  if (out == nullptr) TORVANE_FATAL("canonicalized IntTuple product must remain an Int");
  return *out;
}

Int shape_sum(const IntTuple &shape) {
  // With an open part the sum is unknown; unlike in the product, no known dimension can settle it.
  if (shape.kind() != IntTuple::Kind::Concrete) return Int::gradual();
  std::vector<Int> terms;
  for (const Int &d : shape.dims()) {
    Int c = shape_ops::canonicalize_int_dim(d);
    // Zeros are dropped so that (0, n) leaves one term and returns n directly, without building an
    // addition.
    if (c == Int::literal(0)) continue;
    terms.push_back(std::move(c));
  }
  // Covers both the empty shape and one made up only of zeros.
  if (terms.empty()) return Int::literal(0);
  if (terms.size() == 1) return std::move(terms.front());
  Int acc = Int::literal(0);
  for (Int &t : terms) acc = Int::binary(Int::Kind::Add, std::move(acc), std::move(t));
  std::optional<Type> c = shape_ops::canonicalize_checked(std::move(acc).to_type());
  if (!c) return Int::gradual();
  const Int *out = c->get_if<TypeKind::Int>();
  if (out == nullptr) TORVANE_FATAL("canonicalized IntTuple sum must remain an Int");
  // Returns a copy, since `out` points into the local `c`.
  return *out;
}

} // namespace torvane::shapes
