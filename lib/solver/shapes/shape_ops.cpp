/*
 * Does the arithmetic on tensor dimensions and converts shapes to and from tuple types. A
 * dimension is turned into a polynomial by `poly_of`, folded there, and written back by `rebuild`
 * in one fixed order, which lets equal dimensions be compared by structure. Arithmetic that leaves
 * 64 bits travels up as none, and `canonicalize_int_dim` turns that into the unknown dimension.
 * Shapes with a variable-length middle go through `unpacked`, which splices known parts into the
 * prefix and suffix. The last part decides whether a type can index an array, with a separate
 * answer for types that cannot be told. The functions keep no state between calls.
 */
#include "lib/solver/shapes/shape_ops.h"

#include "types/type_ops.h"

#include <limits>

namespace torvane::shape_ops {

namespace {

bool is_int_instance(const Type &t) {
  const ClassType *c = t.get_if<TypeKind::ClassType>();
  return c && c->has_known_class(KnownClass::Builtins_int);
}

// Covers both forms in which a type parameter appears. For other types the result is none, which
// compares unequal to each kind, so callers can compare without a test first.
std::optional<QuantifiedKind> variable_kind(const Type &t) {
  if (const Quantified *q = t.get_if<TypeKind::Quantified>()) return q->kind;
  if (t.is(TypeKind::TypeVar)) return t.get<TypeKind::TypeVar>().kind;
  return std::nullopt;
}

// The pointer returned below points into the type passed in, so a temporary is refused at compile
// time.
const Restriction *variable_restriction(Type &&) = delete;
const Restriction *variable_restriction(const Type &t) {
  if (const Quantified *q = t.get_if<TypeKind::Quantified>()) return &q->restriction;
  if (t.is(TypeKind::TypeVar)) return &t.get<TypeKind::TypeVar>().restriction;
  return nullptr;
}

// True for the bare unknown dimension alone. A sum that contains it is not matched here;
// `int_is_gradual` looks inside expressions.
bool is_gradual_dim_type(const Type &t) {
  const Int *i = t.get_if<TypeKind::Int>();
  return i && i->kind() == Int::Kind::Int;
}

// Floor division of literals, rounding towards minus infinity; none for a zero divisor or
// when the quotient leaves 64 bits.
std::optional<int64_t> floor_div_checked(int64_t a, int64_t b) {
  if (b == 0) return std::nullopt;
  // The quotient would be 2 ** 63, one more than 64 signed bits hold, and the C++ division itself
  // would be undefined, so this test has to come before it.
  if (a == std::numeric_limits<int64_t>::min() && b == -1) return std::nullopt;
  int64_t q = a / b;
  // C++ rounds towards zero: -7 / 2 is -3 with remainder -1. The remainder is not zero and the
  // signs differ, so the quotient is lowered to -4.
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// A dimension as a polynomial: integer coefficients over monomials, each a sorted list of
// atoms (a symbolic dimension, or a floor division, power or absolute value that could not be
// folded). Equal polynomials give equal canonical dimensions, so N + 1 and 1 + N, 2 * N and
// N + N, or (N + 1) - 1 and N compare equal.
struct Term {
  // An empty list marks the constant term. Terms are matched by comparing these lists, so the same
  // factors must stand in the same order.
  std::vector<Int> atoms; // sorted
  int64_t coeff;
};
using Poly = std::vector<Term>;

// Shorter lists come first, which puts the constant term at the front. This order serves to bring
// equal monomials together in `tidy`; the order in which terms are written out is decided in
// `rebuild`.
bool atoms_less(const std::vector<Int> &a, const std::vector<Int> &b) {
  if (a.size() != b.size()) return a.size() < b.size();
  for (size_t i = 0; i < a.size(); ++i) {
    if (int c = compare(a[i], b[i])) return c < 0;
  }
  return false;
}

// Sorts terms, merges equal monomials, drops zero coefficients; false on overflow.
bool tidy(Poly &p) {
  // Sorting puts equal monomials side by side, so the loop has to compare each term with the last
  // one kept and no other. On overflow `p` is left partly moved from, and the callers discard it.
  std::sort(p.begin(), p.end(),
            [](const Term &a, const Term &b) { return atoms_less(a.atoms, b.atoms); });
  Poly out;
  for (auto &t : p) {
    if (!out.empty() && out.back().atoms == t.atoms) {
      if (__builtin_add_overflow(out.back().coeff, t.coeff, &out.back().coeff)) return false;
    } else {
      out.push_back(std::move(t));
    }
  }
  // Zeros can appear through merging, as in N plus -1 * N, so they are removed after the loop. A
  // polynomial that cancels out completely ends up empty.
  std::erase_if(out, [](const Term &t) { return t.coeff == 0; });
  p = std::move(out);
  return true;
}

// Zero has two forms: the empty polynomial left by `tidy`, and a constant term with coefficient 0
// as built from a literal. Both are read as 0 here.
std::optional<int64_t> constant_of(const Poly &p) {
  if (p.empty()) return 0;
  if (p.size() == 1 && p[0].atoms.empty()) return p[0].coeff;
  return std::nullopt;
}

// The canonical order of the types a dimension symbol holds: literal dimensions, the gradual
// dimension, type parameters (by where they are declared), solver variables, other types, and
// last the other dimensions. Equal rank and no order inside it is 0.
int compare_dimension_types(const Type &a, const Type &b);

// The canonical order of dimensions: literals, the gradual dimension and single symbols first,
// then absolute values, divisions, powers, products and sums.
int compare_canonical(const Int &a, const Int &b) {
  // `multiply_raw` and `rebuild` sort by these ranks, so changing a rank changes the canonical
  // form of dimensions.
  auto rank = [](Int::Kind k) {
    switch (k) {
    case Int::Kind::Literal:
      return 0;
    case Int::Kind::Int:
      return 1;
    case Int::Kind::Symbolic:
      return 2;
    case Int::Kind::Abs:
      return 3;
    case Int::Kind::FloorDiv:
      return 4;
    case Int::Kind::Pow:
      return 5;
    case Int::Kind::Mul:
      return 6;
    case Int::Kind::Add:
      return 7;
    case Int::Kind::Sub:
      return 8;
    }
    return 9;
  };
  if (a.kind() != b.kind()) return rank(a.kind()) < rank(b.kind()) ? -1 : 1;
  switch (a.kind()) {
  case Int::Kind::Literal:
  case Int::Kind::Int:
    return compare(a, b);
  case Int::Kind::Symbolic:
    // Symbols are ordered by the type they hold; the general comparison settles those that the
    // type order leaves equal.
    if (int c = compare_dimension_types(a.symbolic_type(), b.symbolic_type())) return c;
    return compare(a, b);
  case Int::Kind::Abs:
    return compare_canonical(a.operand(), b.operand());
  default:
    // Nodes with two operands compare the left one first, and the right one when the left ones are
    // equal.
    if (int c = compare_canonical(a.left(), b.left())) return c;
    return compare_canonical(a.right(), b.right());
  }
}

// Types from different groups are ordered by group alone. Two compound dimensions (group 5) go
// back to `compare_canonical`, so the two functions call each other down the nested expression.
int compare_dimension_types(const Type &a, const Type &b) {
  auto group = [](const Type &t) {
    if (const Int *i = t.get_if<TypeKind::Int>()) {
      return i->kind() == Int::Kind::Literal ? 0 : i->kind() == Int::Kind::Int ? 1 : 5;
    }
    return t.is(TypeKind::Quantified) ? 2 : t.is(TypeKind::Var) ? 3 : 4;
  };
  const int ga = group(a);
  const int gb = group(b);
  if (ga != gb) return ga < gb ? -1 : 1;
  if (ga == 5) return compare_canonical(a.get<TypeKind::Int>(), b.get<TypeKind::Int>());
  return compare(a, b);
}

// Terms print non-negative before negative, the constant last of its group, and otherwise in
// the canonical order of the terms themselves (a symbol before a product): 2 * N - 3 + M is
// M + 2 * N - 3 whichever of N and M comes first.
Int rebuild(const Poly &poly) {
  // The empty polynomial is zero, and the code after the loop relies on there being at least one
  // term.
  if (poly.empty()) return Int::literal(0);
  struct Built {
    bool negative;
    bool constant;
    Int term;
  };
  std::vector<Built> terms;
  terms.reserve(poly.size());
  for (const auto &t : poly) {
    std::optional<Int> product;
    // A coefficient of 1 is left out unless it is the constant itself. A coefficient of -1 is
    // written, so minus N becomes -1 * N. Further factors are attached on the right: 2 * N * M is
    // (2 * N) * M.
    if (t.atoms.empty() || t.coeff != 1) product = Int::literal(t.coeff);
    for (const auto &a : t.atoms) {
      product = product ? Int::binary(Int::Kind::Mul, std::move(*product), a) : a;
    }
    terms.push_back(Built{t.coeff < 0, t.atoms.empty(), std::move(*product)});
  }
  // For N - M + 5 the non-negative terms come first, with the constant at their end, and then the
  // negative one: N + 5 + (-1 * M). No subtraction node is built; a negative coefficient takes its
  // place.
  std::stable_sort(terms.begin(), terms.end(), [](const Built &a, const Built &b) {
    if (a.negative != b.negative) return b.negative;
    if (a.constant != b.constant) return b.constant;
    return compare_canonical(a.term, b.term) < 0;
  });
  std::optional<Int> sum;
  for (auto &t : terms) {
    sum = sum ? Int::binary(Int::Kind::Add, std::move(*sum), std::move(t.term)) : std::move(t.term);
  }
  return std::move(*sum);
}

// Signs that follow from the structure alone; false means not proven.
bool provably_positive(const Int &i);
bool provably_negative(const Int &i);
bool provably_nonnegative(const Int &i);
bool provably_nonpositive(const Int &i);

bool is_literal(const Int &i, int64_t n) {
  return i.kind() == Int::Kind::Literal && i.literal_value() == n;
}

// A plain symbol is not assumed to be positive, even though it names a dimension. The absolute
// value needs a proof that its operand is not zero, and either sign gives that.
bool provably_positive(const Int &i) {
  switch (i.kind()) {
  case Int::Kind::Literal:
    return i.literal_value() > 0;
  case Int::Kind::Abs:
    return provably_positive(i.operand()) || provably_negative(i.operand());
  case Int::Kind::Add:
    return (provably_positive(i.left()) && provably_nonnegative(i.right())) ||
           (provably_nonnegative(i.left()) && provably_positive(i.right()));
  case Int::Kind::Mul:
    return provably_positive(i.left()) && provably_positive(i.right());
  case Int::Kind::Pow:
    // An exponent of 0 gives 1 for whatever base, which agrees with the folding in `power`.
    return is_literal(i.right(), 0) ||
           (provably_positive(i.left()) && provably_nonnegative(i.right()));
  // Floor division is not covered, since positive operands do not prove a positive quotient: 1 //
  // 2 is 0.
  default:
    return false;
  }
}

bool provably_negative(const Int &i) {
  switch (i.kind()) {
  case Int::Kind::Literal:
    return i.literal_value() < 0;
  case Int::Kind::Add:
    return (provably_negative(i.left()) && provably_nonpositive(i.right())) ||
           (provably_nonpositive(i.left()) && provably_negative(i.right()));
  case Int::Kind::Sub:
    return (provably_negative(i.left()) && provably_nonnegative(i.right())) ||
           (provably_nonpositive(i.left()) && provably_positive(i.right()));
  case Int::Kind::Mul:
  // Division can share the rule of the product because it rounds towards minus infinity. With
  // operands of opposite sign the quotient is at least one below zero: -1 // 2 is -1, not 0.
  case Int::Kind::FloorDiv:
    return (provably_negative(i.left()) && provably_positive(i.right())) ||
           (provably_positive(i.left()) && provably_negative(i.right()));
  default:
    return false;
  }
}

bool provably_nonnegative(const Int &i) {
  switch (i.kind()) {
  case Int::Kind::Literal:
    return i.literal_value() >= 0;
  case Int::Kind::Symbolic: {
    const Type &t = i.symbolic_type();
    if (const Int *inner = t.get_if<TypeKind::Int>()) return provably_nonnegative(*inner);
    if (const auto *lit = t.get_if<TypeKind::Literal>(); lit && lit->value.is_int()) {
      // A literal too large for 64 bits gives no value here and so counts as not proven.
      std::optional<int64_t> v = lit->value.as_int().as_i64();
      return v && *v >= 0;
    }
    return false;
  }
  case Int::Kind::Abs:
    return true;
  case Int::Kind::Add:
  // Both operands have to be non-negative. The product of two negative operands is not recognised,
  // and a power needs a non-negative exponent as well as a non-negative base.
  case Int::Kind::Mul:
  case Int::Kind::Pow:
    return provably_nonnegative(i.left()) && provably_nonnegative(i.right());
  case Int::Kind::Sub:
    return provably_nonnegative(i.left()) && provably_nonpositive(i.right());
  case Int::Kind::FloorDiv:
    // The divisor must be proven positive, as a non-negative one could be zero.
    return provably_nonnegative(i.left()) && provably_positive(i.right());
  default:
    return false;
  }
}

bool provably_nonpositive(const Int &i) {
  switch (i.kind()) {
  case Int::Kind::Literal:
    return i.literal_value() <= 0;
  case Int::Kind::Add:
    return provably_nonpositive(i.left()) && provably_nonpositive(i.right());
  case Int::Kind::Mul:
    // A literal zero factor settles the product even if nothing is known about the other side.
    return is_literal(i.left(), 0) || is_literal(i.right(), 0) ||
           (provably_nonpositive(i.left()) && provably_nonnegative(i.right())) ||
           (provably_nonnegative(i.left()) && provably_nonpositive(i.right()));
  // Subtractions, divisions, powers and symbols end here as not proven, which makes the callers
  // keep the expression as it is.
  default:
    return false;
  }
}

// The polynomial of a dimension; none on overflow.
std::optional<Poly> poly_of(const Int &i);

std::optional<Poly> atom(Int a) { return Poly{Term{{std::move(a)}, 1}}; }

// For 0 this yields a term with coefficient 0, not the empty polynomial. `constant_of` accepts
// both.
Poly constant_poly(int64_t n) { return Poly{Term{{}, n}}; }

// The single atom of a polynomial that is exactly one atom of the kind (coefficient 1).
const Int *sole_atom(const Poly &p, Int::Kind k) {
  // The result points into `p`, so it may be used as long as that polynomial lives and stays
  // unchanged.
  if (p.size() != 1 || p[0].coeff != 1 || p[0].atoms.size() != 1) return nullptr;
  return p[0].atoms[0].kind() == k ? &p[0].atoms[0] : nullptr;
}

std::optional<Poly> negate(Poly p) {
  for (Term &t : p) {
    // The smallest 64-bit value has no positive counterpart, so negating it would overflow.
    if (t.coeff == std::numeric_limits<int64_t>::min()) return std::nullopt;
    t.coeff = -t.coeff;
  }
  return p;
}

std::optional<Poly> add_polys(Poly a, Poly b) {
  // The terms are simply appended and `tidy` does the addition: 2 * N + 3 and -2 * N + 1 give four
  // terms, which collapse to the constant 4.
  for (Term &t : b) a.push_back(std::move(t));
  if (!tidy(a)) return std::nullopt;
  return a;
}

// The product without merging powers: the terms multiplied out and collected.
std::optional<Poly> multiply_raw(const Poly &l, const Poly &r) {
  Poly out;
  for (const auto &a : l) {
    for (const auto &b : r) {
      Term t{a.atoms, 0};
      t.atoms.insert(t.atoms.end(), b.atoms.begin(), b.atoms.end());
      // N times M and M times N must yield the same atom list, or `tidy` would keep them as two
      // terms.
      std::sort(t.atoms.begin(), t.atoms.end(),
                [](const Int &x, const Int &y) { return compare_canonical(x, y) < 0; });
      if (__builtin_mul_overflow(a.coeff, b.coeff, &t.coeff)) return std::nullopt;
      out.push_back(std::move(t));
    }
  }
  if (!tidy(out)) return std::nullopt;
  return out;
}

std::optional<Poly> power(const Poly &base, const Poly &exponent);

// One product term with the powers of each base merged into one (2 ** N * 2 ** M is
// 2 ** (N + M)); a literal base first takes from the coefficient the highest power of itself
// that divides it (8 * 2 ** N is 2 ** (N + 3)).
std::optional<Poly> merge_powers(Term t) {
  // One entry for each distinct base, in the order met, with the exponents collected so far.
  // Factors that are no powers go to `others` and are not changed.
  std::vector<std::pair<Int, std::vector<Int>>> bases;
  std::vector<Int> others;
  for (Int &a : t.atoms) {
    if (a.kind() != Int::Kind::Pow) {
      others.push_back(std::move(a));
      continue;
    }
    auto it = std::find_if(bases.begin(), bases.end(),
                           [&](const auto &b) { return b.first == a.left(); });
    if (it == bases.end()) {
      bases.emplace_back(a.left(), std::vector<Int>{a.right()});
    } else {
      it->second.push_back(a.right());
    }
  }
  if (bases.empty()) {
    t.atoms = std::move(others);
    return Poly{std::move(t)};
  }
  int64_t coeff = t.coeff;
  // A coefficient of 0 would be divisible for ever in the loop below, and 1 holds no power to take
  // out.
  if (coeff != 0 && coeff != 1) {
    for (auto &[base, exponents] : bases) {
      if (base.kind() != Int::Kind::Literal) continue;
      int64_t k = base.literal_value();
      // Dividing by 1 or -1 would never end, and a base of 0 cannot be divided by.
      if (k > -2 && k < 2) continue;
      int64_t times = 0;
      // For 12 * 2 ** N the coefficient goes 12, 6, 3 in two steps. The exponent gains 2, and the
      // result is 3 * 2 ** (N + 2).
      while (coeff % k == 0) {
        coeff /= k;
        ++times;
      }
      if (times > 0) exponents.push_back(Int::literal(times));
    }
  }
  // Starts with what is left of the coefficient and the plain factors; the merged powers are
  // multiplied in one after the other.
  Poly out{Term{std::move(others), coeff}};
  for (auto &[base, exponents] : bases) {
    std::optional<Poly> exponent = poly_of(exponents[0]);
    // Exponents are added as polynomials, so opposite ones cancel: N and -N sum to zero, and
    // `power` then folds the factor to 1.
    for (size_t i = 1; exponent && i < exponents.size(); ++i) {
      std::optional<Poly> next = poly_of(exponents[i]);
      if (!next) return std::nullopt;
      exponent = add_polys(std::move(*exponent), std::move(*next));
    }
    std::optional<Poly> b = poly_of(base);
    if (!exponent || !b) return std::nullopt;
    std::optional<Poly> r = power(*b, *exponent);
    if (!r) return std::nullopt;
    // The raw product is used on purpose. `multiply` would hand the power just built back to
    // `merge_powers`, which would call it again.
    std::optional<Poly> product = multiply_raw(out, *r);
    if (!product) return std::nullopt;
    out = std::move(*product);
  }
  return out;
}

std::optional<Poly> multiply(const Poly &l, const Poly &r) {
  std::optional<Poly> raw = multiply_raw(l, r);
  if (!raw) return std::nullopt;
  bool has_power = false;
  for (const Term &t : *raw) {
    for (const Int &a : t.atoms) has_power = has_power || a.kind() == Int::Kind::Pow;
  }
  // Without a power there is nothing to merge, and the collected product is already in order.
  if (!has_power) return raw;
  Poly out;
  for (Term &t : *raw) {
    std::optional<Poly> merged = merge_powers(std::move(t));
    if (!merged) return std::nullopt;
    for (Term &m : *merged) out.push_back(std::move(m));
  }
  // Merging can make two terms alike that differed before, so they are collected a second time.
  if (!tidy(out)) return std::nullopt;
  return out;
}

// n ** c for a literal n and 0 <= c, exactly; none when it leaves 64 bits.
std::optional<int64_t> literal_power(int64_t n, int64_t c) {
  // Bases 1, 0 and -1 are answered before the loop because they do not overflow, so the loop would
  // run for the full exponent, however large. The test for a zero exponent comes first, which
  // makes 0 ** 0 equal to 1.
  if (c == 0 || n == 1) return 1;
  if (n == 0) return 0;
  if (n == -1) return c % 2 == 0 ? 1 : -1;
  // |n| >= 2 leaves 64 bits within 64 steps.
  int64_t acc = 1;
  // The overflow test ends the loop early for the remaining bases: 2 ** 62 still fits, 2 ** 63
  // does not, while (-2) ** 63 is exactly the smallest value and is kept.
  for (int64_t i = 0; i < c; ++i) {
    if (__builtin_mul_overflow(acc, n, &acc)) return std::nullopt;
  }
  return acc;
}

// A power with a literal exponent folds: 0 gives 1, 1 the base, a literal base its value (a
// negative exponent stays a power); a power of a power multiplies the exponents.
std::optional<Poly> power(const Poly &base, const Poly &exponent) {
  if (std::optional<int64_t> c = constant_of(exponent)) {
    if (*c == 0) return constant_poly(1);
    if (*c == 1) return base;
    if (std::optional<int64_t> n = constant_of(base)) {
      // Something like 2 ** -1 is no integer, so it stays a power node built from the two
      // literals.
      if (*c < 0) return atom(Int::binary(Int::Kind::Pow, Int::literal(*n), Int::literal(*c)));
      std::optional<int64_t> v = literal_power(*n, *c);
      if (!v) return std::nullopt;
      return constant_poly(*v);
    }
  }
  // For (N ** 2) ** 3 the inner exponent 2 is multiplied by 3 and the result is N ** 6. One power
  // is taken off the base at each call, which is what ends the recursion.
  if (const Int *inner = sole_atom(base, Int::Kind::Pow)) {
    std::optional<Poly> b = poly_of(inner->left());
    std::optional<Poly> e = poly_of(inner->right());
    if (!b || !e) return std::nullopt;
    std::optional<Poly> product = multiply(*e, exponent);
    if (!product) return std::nullopt;
    return power(*b, *product);
  }
  // The operands are rebuilt in canonical order before they become a node, so equal bases and
  // exponents give equal atoms.
  return atom(Int::binary(Int::Kind::Pow, rebuild(base), rebuild(exponent)));
}

// A polynomial as one product: its literal coefficient and its other factors (a sum is one
// factor of its own).
struct Factored {
  int64_t coeff = 1;
  std::vector<Int> factors;
};

// 6 * N * M gives the coefficient 6 and the factors N and M, while N + 1 gives the coefficient 1
// and the whole sum as its one factor. A divisor common to the terms of a sum is not taken out
// here.
Factored factored(const Poly &p) {
  if (p.empty()) return Factored{0, {}};
  if (p.size() == 1) return Factored{p[0].coeff, p[0].atoms};
  return Factored{1, {rebuild(p)}};
}

std::optional<Poly> unfactored(const Factored &f) {
  Poly out = constant_poly(f.coeff);
  for (const Int &factor : f.factors) {
    // Sums were packed into one factor by `rebuild`, so they are opened again and multiplied out;
    // other factors go back in as atoms. With coefficient 2 and factor N + 1 the result is 2 * N +
    // 2.
    std::optional<Poly> p = factor.kind() == Int::Kind::Add ? poly_of(factor) : atom(factor);
    if (!p) return std::nullopt;
    std::optional<Poly> product = multiply(out, *p);
    if (!product) return std::nullopt;
    out = std::move(*product);
  }
  return out;
}

// Numerator and divisor without their common literal divisor and their equal factors; none
// when both coefficients are zero.
std::optional<std::pair<Factored, Factored>> cancel_common_factors(Factored x, Factored y) {
  // The absolute values are taken in unsigned arithmetic, where the one of the smallest 64-bit
  // value, 2 ** 63, still fits.
  uint64_t a = x.coeff < 0 ? 0 - static_cast<uint64_t>(x.coeff) : static_cast<uint64_t>(x.coeff);
  uint64_t b = y.coeff < 0 ? 0 - static_cast<uint64_t>(y.coeff) : static_cast<uint64_t>(y.coeff);
  if (a == 0 && b == 0) return std::nullopt;
  // Euclid's algorithm: 12 and 8 become 8 and 4, then 4 and 0, so the common divisor is 4.
  while (b != 0) {
    uint64_t r = a % b;
    a = b;
    b = r;
  }
  // The divisor can be 2 ** 63, which a signed 64-bit value cannot hold, hence the wider type. It
  // is positive, so each coefficient keeps its sign: -6 over 4 becomes -3 over 2.
  const __int128 g = static_cast<__int128>(a);
  x.coeff = static_cast<int64_t>(static_cast<__int128>(x.coeff) / g);
  y.coeff = static_cast<int64_t>(static_cast<__int128>(y.coeff) / g);
  std::vector<Int> kept;
  for (Int &f : x.factors) {
    // One occurrence in the divisor cancels one in the numerator, so N * N over N leaves N.
    // Factors must be equal as a whole; a sum does not cancel against one of its terms.
    auto it = std::find(y.factors.begin(), y.factors.end(), f);
    if (it == y.factors.end()) {
      kept.push_back(std::move(f));
    } else {
      y.factors.erase(it);
    }
  }
  x.factors = std::move(kept);
  return std::pair(std::move(x), std::move(y));
}

// The division kept as a node after the common factors are cancelled.
std::optional<Poly> general_division(const Poly &x, const Poly &y) {
  auto reduced = cancel_common_factors(factored(x), factored(y));
  if (!reduced) return std::nullopt;
  std::optional<Poly> n = unfactored(reduced->first);
  if (!n) return std::nullopt;
  // Once the divisor is reduced to 1 the division is exact and no node is needed: (4 * N) // 2
  // gives 2 * N. In contrast, (6 * N) // (4 * M) stays a node over 3 * N and 2 * M.
  if (reduced->second.coeff == 1 && reduced->second.factors.empty()) return n;
  std::optional<Poly> d = unfactored(reduced->second);
  if (!d) return std::nullopt;
  return atom(Int::binary(Int::Kind::FloorDiv, rebuild(*n), rebuild(*d)));
}

// A sum whose terms share factors is divided as their product: (N * K + M * K) // K is N + M.
// Only an exact cancellation is kept.
std::optional<Poly> factor_sum_and_divide(const Poly &x, const Poly &y) {
  if (x.size() < 2) return general_division(x, y);
  // Begins with the factors of the first term and strikes out those that a later term lacks. The
  // pool is used up as factors match, so a factor counts as often as it occurs in each term: N * N
  // * K + N * K shares N and K, not N twice.
  std::vector<Int> common = x[0].atoms;
  for (size_t i = 1; i < x.size() && !common.empty(); ++i) {
    std::vector<Int> pool = x[i].atoms;
    std::vector<Int> kept;
    for (Int &c : common) {
      auto it = std::find(pool.begin(), pool.end(), c);
      if (it == pool.end()) continue;
      pool.erase(it);
      kept.push_back(std::move(c));
    }
    common = std::move(kept);
  }
  if (common.empty()) return general_division(x, y);
  Poly inner;
  for (const Term &t : x) {
    Term rest{t.atoms, t.coeff};
    // The common factors were found in each of the terms, so the search here succeeds for each of
    // them, and one occurrence is removed per factor.
    for (const Int &c : common)
      rest.atoms.erase(std::find(rest.atoms.begin(), rest.atoms.end(), c));
    inner.push_back(std::move(rest));
  }
  if (!tidy(inner)) return std::nullopt;
  Factored numerator{1, common};
  if (std::optional<int64_t> c = constant_of(inner)) {
    numerator.coeff = *c;
  } else if (inner.size() == 1) {
    numerator.coeff = inner[0].coeff;
    numerator.factors.insert(numerator.factors.end(), inner[0].atoms.begin(), inner[0].atoms.end());
  } else {
    // For (N * K + M * K) // K the numerator becomes K times the single factor N + M. K then
    // cancels and the sum is left.
    numerator.factors.push_back(rebuild(inner));
  }
  auto reduced = cancel_common_factors(std::move(numerator), factored(y));
  if (!reduced) return std::nullopt;
  // If something of the divisor remains, the factored numerator is dropped and the division starts
  // again from `x` as given. (N * K + M * K) // (K * L) therefore keeps K on both sides.
  if (reduced->second.coeff == 1 && reduced->second.factors.empty())
    return unfactored(reduced->first);
  return general_division(x, y);
}

// Floor division: exact where the arithmetic allows (literals, literal terms the divisor
// divides, common factors, nested divisions by a positive divisor), else a node over the
// reduced operands. A zero divisor stays symbolic.
std::optional<Poly> divide(const Poly &x, const Poly &y) {
  // (N // 2) // 3 becomes N // 6. The step is valid for a positive divisor: (1 // 2) // -1 is 0,
  // but 1 // -2 is -1. A divisor whose sign is not proven therefore leaves the nested division in
  // place.
  if (const Int *nested = sole_atom(x, Int::Kind::FloorDiv);
      nested && provably_positive(rebuild(y))) {
    std::optional<Poly> n = poly_of(nested->left());
    std::optional<Poly> d = poly_of(nested->right());
    if (!n || !d) return std::nullopt;
    std::optional<Poly> divisor = multiply(*d, y);
    if (!divisor) return std::nullopt;
    return divide(*n, *divisor);
  }
  // A zero numerator folds before the divisor is looked at, so 0 // N is 0.
  if (constant_of(x) == 0) return constant_poly(0);
  std::optional<int64_t> k = constant_of(y);
  // With a divisor that is not a literal, the way to simplify is to cancel factors.
  if (!k) return factor_sum_and_divide(x, y);
  if (*k == 1) return x;
  if (std::optional<int64_t> n = constant_of(x)) {
    if (*k == 0) return general_division(x, y);
    std::optional<int64_t> q = floor_div_checked(*n, *k);
    if (!q) return std::nullopt;
    return constant_poly(*q);
  }
  if (x.size() < 2) return general_division(x, y);
  // Must come before the remainder below, which cannot be taken by zero.
  if (*k == 0) return factor_sum_and_divide(x, y);
  // The literal term comes out of the division when the divisor divides it:
  // (N + 6) // 3 is N // 3 + 2.
  auto literal = std::find_if(x.begin(), x.end(), [](const Term &t) { return t.atoms.empty(); });
  if (literal == x.end()) return general_division(x, y);
  int64_t v = literal->coeff;
  int64_t acc = 0;
  // Handled apart because the remainder of the smallest value by -1 overflows in C++, and its
  // negation does not fit either.
  if (*k == -1) {
    if (v == std::numeric_limits<int64_t>::min()) return std::nullopt;
    acc = -v;
  } else if (v % *k == 0) {
    acc = v / *k;
  } else {
    // The constant cannot be split off without changing the rounding, so (N + 5) // 3 stays whole.
    return general_division(x, y);
  }
  Poly rest;
  for (const Term &t : x) {
    if (!t.atoms.empty()) rest.push_back(t);
  }
  // For (N + 6) // 3 this divides N by 3 and the constant 2 is added afterwards. The rest has no
  // constant term, so this step is not entered a second time for it.
  std::optional<Poly> quotient = divide(rest, y);
  if (!quotient) return std::nullopt;
  return add_polys(std::move(*quotient), constant_poly(acc));
}

// An absolute value goes when the operand's sign is provable; otherwise abs(x) and abs(-x)
// keep the one of the two operands that comes first in the canonical order.
std::optional<Poly> absolute(const Poly &x) {
  if (std::optional<int64_t> c = constant_of(x)) {
    // The absolute value of the smallest 64-bit value does not fit.
    if (*c == std::numeric_limits<int64_t>::min()) return std::nullopt;
    return constant_poly(*c < 0 ? -*c : *c);
  }
  // The operand is already an absolute value, so a second one adds nothing.
  if (sole_atom(x, Int::Kind::Abs)) return x;
  Int operand = rebuild(x);
  if (provably_nonnegative(operand)) return x;
  if (provably_negative(operand)) return negate(x);
  // For abs(-N) the operand is the product -1 * N, and its negation N ranks lower, so the call is
  // repeated with N. There the comparison goes the other way and abs(N) is built. If the negation
  // overflows, the operand is kept as it stands.
  if (std::optional<Poly> n = negate(x)) {
    Int negated = rebuild(*n);
    if (compare_canonical(negated, operand) < 0) return absolute(*n);
  }
  return atom(Int::abs(std::move(operand)));
}

std::optional<Poly> poly_of(const Int &i) {
  switch (i.kind()) {
  case Int::Kind::Literal:
    return Poly{Term{{}, i.literal_value()}};
  case Int::Kind::Int:
    return atom(i);
  case Int::Kind::Symbolic: {
    const Type &t = i.symbolic_type();
    // A symbol that merely wraps another dimension is opened, so the wrapping does not make equal
    // dimensions differ.
    if (const Int *inner = t.get_if<TypeKind::Int>()) return poly_of(*inner);
    // The builders admit only integer literals as dimensions (anything else is reported where
    // it is written), so another literal here is a fault of the code that built the dimension.
    if (const auto *lit = t.get_if<TypeKind::Literal>(); lit && !lit->value.is_int()) {
      TORVANE_FATAL("internal error: entered unreachable code: only integer literals can be "
                    "converted into symbolic size expressions");
    }
    // A literal that fits 64 bits becomes a number. Solver variables and type parameters, and
    // literals that are too large, remain symbols.
    if (auto d = int_from_type(t); d && d->kind() == Int::Kind::Literal) return poly_of(*d);
    return atom(i);
  }
  case Int::Kind::Add:
  case Int::Kind::Sub: {
    auto l = poly_of(i.left());
    auto r = poly_of(i.right());
    if (!l || !r) return std::nullopt;
    if (i.kind() == Int::Kind::Sub) {
      // Subtraction is addition of the negated right side, which lets (N + 1) - 1 cancel in
      // `add_polys`.
      r = negate(std::move(*r));
      if (!r) return std::nullopt;
    }
    return add_polys(std::move(*l), std::move(*r));
  }
  case Int::Kind::Mul:
  case Int::Kind::FloorDiv:
  case Int::Kind::Pow: {
    auto l = poly_of(i.left());
    auto r = poly_of(i.right());
    if (!l || !r) return std::nullopt;
    if (i.kind() == Int::Kind::Mul) return multiply(*l, *r);
    if (i.kind() == Int::Kind::FloorDiv) return divide(*l, *r);
    return power(*l, *r);
  }
  case Int::Kind::Abs: {
    auto x = poly_of(i.operand());
    if (!x) return std::nullopt;
    return absolute(*x);
  }
  }
  TORVANE_UNREACHABLE("bad dimension kind");
}

} // namespace

// Judges the dimension as it is written, without bringing it into canonical form. False means not
// proven, also for a literal outside 64 bits.
bool int_type_is_provably_negative(const Type &t) {
  if (const Int *i = t.get_if<TypeKind::Int>()) return provably_negative(*i);
  if (const auto *l = t.get_if<TypeKind::Literal>(); l != nullptr && l->value.is_int()) {
    std::optional<int64_t> v = l->value.as_int().as_i64();
    return v && *v < 0;
  }
  return false;
}

// The dimension returned is not canonicalised or checked for validity. A solver variable is
// accepted as a symbol whatever it may stand for, while an instance of `int` gives none, so
// callers that want the unknown dimension for it test that themselves.
std::optional<Int> int_from_type(const Type &t) {
  switch (t.kind()) {
  case TypeKind::Literal: {
    const Lit &l = t.get<TypeKind::Literal>().value;
    if (!l.is_int()) return std::nullopt;
    if (auto v = l.as_int().as_i64()) return Int::literal(*v);
    return std::nullopt;
  }
  case TypeKind::Int:
    return t.get<TypeKind::Int>();
  case TypeKind::Var:
    return Int::symbolic(t);
  case TypeKind::Quantified:
  case TypeKind::TypeVar:
    if (variable_kind(t) == QuantifiedKind::IntVar) return Int::symbolic(t);
    return std::nullopt;
  case TypeKind::TypeLevelDslCall:
    if (t.get<TypeKind::TypeLevelDslCall>().result_domain() == TypeShapeDslDomain::Int) {
      return Int::symbolic(t);
    }
    return std::nullopt;
  default:
    return std::nullopt;
  }
}

// One unknown part makes the whole expression unknown, so N + `Int` is gradual. Any counts as
// unknown except in its error style.
bool int_is_gradual(const Int &i) {
  switch (i.kind()) {
  case Int::Kind::Literal:
    return false;
  case Int::Kind::Int:
    return true;
  case Int::Kind::Symbolic: {
    const Type &t = i.symbolic_type();
    if (is_int_instance(t)) return true;
    if (t.is_any()) return t.any_style() != AnyStyle::Error;
    if (const Int *inner = t.get_if<TypeKind::Int>()) return int_is_gradual(*inner);
    return false;
  }
  case Int::Kind::Abs:
    return int_is_gradual(i.operand());
  case Int::Kind::Add:
  case Int::Kind::Sub:
  case Int::Kind::Mul:
  case Int::Kind::FloorDiv:
  case Int::Kind::Pow:
    return int_is_gradual(i.left()) || int_is_gradual(i.right());
  }
  TORVANE_UNREACHABLE("bad dimension kind");
}

std::optional<Type> canonicalize_checked(const Type &t) {
  const Int *i = t.get_if<TypeKind::Int>();
  if (!i) return t;
  // Has to come before `poly_of`, which treats the unknown dimension as an ordinary atom. Two
  // unrelated unknowns would otherwise cancel, and their difference would come out as 0.
  if (int_is_gradual(*i)) return Int::gradual().to_type();
  auto p = poly_of(*i);
  if (!p) return std::nullopt;
  Int canonical = rebuild(*p);
  // A dimension already in canonical form is handed back as the type that came in.
  if (canonical == *i) return t;
  return std::move(canonical).to_type();
}

// Looks at the type itself and, for a dimension, inside its expression. Unions, tuples and other
// containers are not searched.
bool type_is_gradual_fast(const Type &t) {
  if (t.is_any()) return t.any_style() != AnyStyle::Error;
  const Int *i = t.get_if<TypeKind::Int>();
  return i && int_is_gradual(*i);
}

namespace {
// `nested` separates a dimension that is nothing but the symbol of a variable from a variable
// inside an expression. For a variable v, the symbol v alone gives false, while v + 1 gives true.
bool var_under(const Int &i, bool nested) {
  switch (i.kind()) {
  case Int::Kind::Literal:
  case Int::Kind::Int:
    return false;
  case Int::Kind::Symbolic: {
    const Type &t = i.symbolic_type();
    if (t.is(TypeKind::Var)) return nested;
    if (const Int *inner = t.get_if<TypeKind::Int>()) return var_under(*inner, true);
    return false;
  }
  case Int::Kind::Abs:
    return var_under(i.operand(), true);
  default:
    return var_under(i.left(), true) || var_under(i.right(), true);
  }
}
} // namespace

// A bare solver variable counts, but a top-level dimension symbol that directly holds one does
// not.
bool contains_var_in_type(const Type &t) {
  if (t.is(TypeKind::Var)) return true;
  const Int *i = t.get_if<TypeKind::Int>();
  return i && var_under(*i, false);
}

// Checks each leaf of the expression. A type parameter is accepted if it is an integer variable, a
// type-level call if its result is an integer, and a symbol over some other type, such as a class
// instance, makes the whole dimension invalid.
bool is_valid_internal_int(const Int &i) {
  switch (i.kind()) {
  case Int::Kind::Literal:
  case Int::Kind::Int:
    return true;
  case Int::Kind::Abs:
    return is_valid_internal_int(i.operand());
  case Int::Kind::Symbolic: {
    const Type &t = i.symbolic_type();
    if (const Int *inner = t.get_if<TypeKind::Int>()) return is_valid_internal_int(*inner);
    if (t.is(TypeKind::Quantified) || t.is(TypeKind::TypeVar)) {
      return variable_kind(t) == QuantifiedKind::IntVar;
    }
    if (t.is_any() || t.is(TypeKind::Var)) return true;
    if (t.is(TypeKind::TypeLevelDslCall)) {
      return t.get<TypeKind::TypeLevelDslCall>().result_domain() == TypeShapeDslDomain::Int;
    }
    return false;
  }
  default:
    return is_valid_internal_int(i.left()) && is_valid_internal_int(i.right());
  }
}

Int canonicalize_int_dim(Int i) {
  auto c = canonicalize_checked(std::move(i).to_type());
  // Overflow during folding ends here: the dimension is given up as unknown, so callers get a
  // usable value in any case.
  if (!c) return Int::gradual();
  const Int *d = c->get_if<TypeKind::Int>();
  if (!d) TORVANE_FATAL("canonicalizing a Int dimension should produce a Int");
  return *d;
}

// Does not refuse: a type that is no valid dimension is read as the unknown one.
// `carrier_element_to_dim` is the strict counterpart.
Int type_to_dim_recover(const Type &t) {
  auto d = int_from_type(t);
  if (!d || !is_valid_internal_int(*d)) return Int::gradual();
  return std::move(*d);
}

// Matches an ordinary type variable whose bound is exactly the unknown dimension. It stands for
// one dimension, so the shape code must not take it for a whole shape.
bool is_dimension_variable(const Type &t) {
  const Restriction *r = variable_restriction(t);
  if (!r || variable_kind(t) != QuantifiedKind::TypeVar) return false;
  return r->kind() == Restriction::Kind::Bound && is_gradual_dim_type(r->bound_type());
}

// None means that the type cannot be a dimension; the unknown dimension means that it can be one
// of unknown size. Unlike `int_from_type`, this reads a solver variable as unknown and accepts an
// instance of `int`.
std::optional<Int> carrier_element_to_dim(const Type &t) {
  switch (t.kind()) {
  case TypeKind::Literal: {
    const Lit &l = t.get<TypeKind::Literal>().value;
    if (!l.is_int()) return std::nullopt;
    if (auto v = l.as_int().as_i64()) return Int::literal(*v);
    return std::nullopt;
  }
  case TypeKind::Int: {
    const Int &d = t.get<TypeKind::Int>();
    if (!is_valid_internal_int(d)) return std::nullopt;
    return canonicalize_int_dim(d);
  }
  case TypeKind::Quantified:
  case TypeKind::TypeVar:
    if (variable_kind(t) == QuantifiedKind::IntVar) {
      auto d = int_from_type(t);
      if (d && is_valid_internal_int(*d)) return d;
      return Int::gradual();
    }
    if (is_dimension_variable(t)) return Int::gradual();
    return std::nullopt;
  case TypeKind::Var:
  case TypeKind::Any:
    return Int::gradual();
  default:
    if (is_int_instance(t)) return Int::gradual();
    return std::nullopt;
  }
}

Type gradual_shape_middle() { return IntTuple::gradual().to_type(); }

namespace {

// An element that is no dimension still takes up its place in the shape, so the number of
// dimensions is kept.
Int elem_or_gradual(const Type &t) {
  if (auto d = carrier_element_to_dim(t)) return std::move(*d);
  return Int::gradual();
}

std::vector<Int> canonical_all(std::vector<Int> ds) {
  for (auto &d : ds) d = canonicalize_int_dim(std::move(d));
  return ds;
}

// An unbounded tuple of Any or of unknown dimensions says as little as the shape without
// dimensions.
bool is_gradual_unbounded(const Type &t) {
  const Tuple *tu = t.get_if<TypeKind::Tuple>();
  if (!tu || !tu->is_unbounded()) return false;
  const Type &e = tu->element();
  return e.is_any() || is_gradual_dim_type(e);
}

} // namespace

IntTuple unpacked_from_parts(std::vector<Int> prefix, Type middle, std::vector<Int> suffix) {
  bool gradual_middle =
      (middle.is(TypeKind::IntTuple) && middle.get<TypeKind::IntTuple>().is_shapeless()) ||
      is_gradual_unbounded(middle);
  // A shape of which nothing is known gets one single form. Without this step it could also exist
  // as an unpacked shape with empty ends, and the two would not compare equal.
  if (prefix.empty() && suffix.empty() && gradual_middle) return IntTuple::gradual();
  return IntTuple::unpacked_raw(canonical_all(std::move(prefix)), std::move(middle),
                                canonical_all(std::move(suffix)));
}

// Splices what is known of the middle into the ends, so that the middle left over is a part of
// unknown length. Prefix 2, middle (3, 4) and suffix 5 become the concrete shape (2, 3, 4, 5).
IntTuple unpacked(std::vector<Int> prefix, Type middle, std::vector<Int> suffix) {
  auto concat = [](std::vector<Int> a, std::vector<Int> b) {
    for (auto &x : b) a.push_back(std::move(x));
    return a;
  };
  switch (middle.kind()) {
  case TypeKind::IntTuple: {
    const IntTuple &s = middle.get<TypeKind::IntTuple>();
    switch (s.kind()) {
    case IntTuple::Kind::Concrete:
      return IntTuple::concrete(
          canonical_all(concat(concat(std::move(prefix), s.dims()), std::move(suffix))));
    case IntTuple::Kind::Gradual:
      return unpacked_from_parts(std::move(prefix), gradual_shape_middle(), std::move(suffix));
    case IntTuple::Kind::Unpacked:
      // The inner prefix goes behind the outer one and the inner suffix before the outer one,
      // which keeps the dimensions in order. The call repeats until the innermost middle is
      // reached.
      return unpacked(concat(std::move(prefix), s.prefix()), s.middle(),
                      concat(s.suffix(), std::move(suffix)));
    }
    TORVANE_UNREACHABLE("bad shape kind");
  }
  case TypeKind::Tuple: {
    const Tuple &tu = middle.get<TypeKind::Tuple>();
    switch (tu.kind()) {
    case Tuple::Kind::Concrete: {
      for (const auto &e : tu.elements()) prefix.push_back(elem_or_gradual(e));
      return IntTuple::concrete(canonical_all(concat(std::move(prefix), std::move(suffix))));
    }
    case Tuple::Kind::Unpacked: {
      for (const auto &e : tu.prefix()) prefix.push_back(elem_or_gradual(e));
      std::vector<Int> s;
      for (const auto &e : tu.suffix()) s.push_back(elem_or_gradual(e));
      return unpacked(std::move(prefix), tu.middle(), concat(std::move(s), std::move(suffix)));
    }
    case Tuple::Kind::Unbounded: {
      const Type &e = tu.element();
      Type m;
      if (is_int_instance(e) || e.is_any()) {
        m = gradual_shape_middle();
      } else {
        Int d = elem_or_gradual(e);
        // An element that reads as the unknown dimension makes the middle shapeless. A more
        // precise one, such as a literal 3, is kept as an unbounded tuple of that dimension.
        m = d.kind() == Int::Kind::Int ? gradual_shape_middle()
                                       : unbounded_tuple(std::move(d).to_type());
      }
      return unpacked_from_parts(std::move(prefix), std::move(m), std::move(suffix));
    }
    }
    TORVANE_UNREACHABLE("bad tuple kind");
  }
  case TypeKind::Var:
  case TypeKind::TypeVarTuple:
  case TypeKind::Materialization:
    return unpacked_from_parts(std::move(prefix), std::move(middle), std::move(suffix));
  case TypeKind::Quantified:
  case TypeKind::TypeVar: {
    auto k = variable_kind(middle);
    // A variadic parameter or an ordinary type variable can stand for a run of dimensions. An
    // integer variable or a variable bounded by `Int` is one dimension and cannot be a middle, so
    // the shape is given up as a whole.
    if (k == QuantifiedKind::TypeVarTuple ||
        (k == QuantifiedKind::TypeVar && !is_dimension_variable(middle))) {
      return unpacked_from_parts(std::move(prefix), std::move(middle), std::move(suffix));
    }
    return IntTuple::gradual();
  }
  case TypeKind::Any:
    // Any hides the middle alone, so the known dimensions at both ends are kept.
    return unpacked_from_parts(std::move(prefix), gradual_shape_middle(), std::move(suffix));
  default:
    // A type that cannot be a run of dimensions discards the prefix and suffix too.
    return IntTuple::gradual();
  }
}

// Reads the ends leniently: an entry that is no dimension becomes unknown and the call goes on.
IntTuple unpacked_from_types(std::span<const Type> prefix, Type middle,
                             std::span<const Type> suffix) {
  std::vector<Int> p, s;
  for (const auto &t : prefix) p.push_back(type_to_dim_recover(t));
  for (const auto &t : suffix) s.push_back(type_to_dim_recover(t));
  return unpacked(std::move(p), std::move(middle), std::move(s));
}

IntTuple normalize(const IntTuple &s) {
  switch (s.kind()) {
  case IntTuple::Kind::Concrete:
    return IntTuple::concrete(canonical_all(s.dims()));
  case IntTuple::Kind::Gradual:
    return s;
  case IntTuple::Kind::Unpacked:
    // Building the shape anew splices in a middle that has become a shape or a tuple, for example
    // after a variable in it was replaced.
    return unpacked(s.prefix(), s.middle(), s.suffix());
  }
  TORVANE_UNREACHABLE("bad shape kind");
}

// Types that can stand for a complete shape on their own. Variadic parameters are not among them,
// although `unpacked` takes them as a middle.
bool is_tuple_carrier_shape_middle(const Type &t) {
  if (t.is(TypeKind::Var)) return true;
  if (t.is(TypeKind::Quantified) || t.is(TypeKind::TypeVar)) {
    return variable_kind(t) == QuantifiedKind::TypeVar && !is_dimension_variable(t);
  }
  return false;
}

namespace {

// Stops at the first entry that is no dimension. `out` then holds the entries before it, so
// callers must drop it when the result is false.
bool read_dims(std::span<const Type> ts, std::vector<Int> &out) {
  for (const auto &e : ts) {
    auto d = carrier_element_to_dim(e);
    if (!d) return false;
    out.push_back(canonicalize_int_dim(std::move(*d)));
  }
  return true;
}

// Tests the middle without converting it; the dimensions read into `scratch` are thrown away.
// Nested tuples are followed down to the innermost middle.
bool middle_passes(const Type &m) {
  if (const Tuple *tu = m.get_if<TypeKind::Tuple>()) {
    std::vector<Int> scratch;
    switch (tu->kind()) {
    case Tuple::Kind::Concrete:
      return read_dims(tu->elements(), scratch);
    case Tuple::Kind::Unbounded:
      return carrier_element_to_dim(tu->element()).has_value();
    case Tuple::Kind::Unpacked:
      return read_dims(tu->prefix(), scratch) && read_dims(tu->suffix(), scratch) &&
             middle_passes(tu->middle());
    }
  }
  switch (m.kind()) {
  case TypeKind::Var:
  case TypeKind::IntTuple:
  case TypeKind::TypeVarTuple:
  case TypeKind::Materialization:
    return true;
  case TypeKind::Quantified:
  case TypeKind::TypeVar: {
    auto k = variable_kind(m);
    return k == QuantifiedKind::TypeVarTuple ||
           (k == QuantifiedKind::TypeVar && !is_dimension_variable(m));
  }
  default:
    return false;
  }
}

// Replaces an unbounded tuple by the shapeless middle, also when it sits inside further unpacked
// tuples. Fixed elements around it are not changed.
Type recover_unbounded_middle(const Type &t) {
  const Tuple *tu = t.get_if<TypeKind::Tuple>();
  if (!tu) return t;
  if (tu->is_unbounded()) return gradual_shape_middle();
  if (tu->is_unpacked()) {
    return Tuple::unpacked({tu->prefix().begin(), tu->prefix().end()},
                           recover_unbounded_middle(tu->middle()),
                           {tu->suffix().begin(), tu->suffix().end()})
        .to_type();
  }
  return t;
}

} // namespace

// Strict reading of a tuple as a shape: one element that is no dimension refuses the whole tuple.
// A tuple of the literal 2 and `int` becomes (2, unknown), while a tuple of `int` and `str` gives
// none.
std::optional<IntTuple> tuple_carrier_to_shape(const Type &t) {
  if (const Tuple *tu = t.get_if<TypeKind::Tuple>()) {
    switch (tu->kind()) {
    case Tuple::Kind::Concrete: {
      std::vector<Int> dims;
      if (!read_dims(tu->elements(), dims)) return std::nullopt;
      return IntTuple::concrete(std::move(dims));
    }
    case Tuple::Kind::Unbounded:
      // The element is checked but not remembered. An unbounded tuple of the literal 3 becomes the
      // shape without dimensions.
      if (!carrier_element_to_dim(tu->element())) return std::nullopt;
      return IntTuple::gradual();
    case Tuple::Kind::Unpacked: {
      std::vector<Int> p, s;
      if (!read_dims(tu->prefix(), p) || !read_dims(tu->suffix(), s)) return std::nullopt;
      const Type &m = tu->middle();
      if (const Tuple *mt = m.get_if<TypeKind::Tuple>(); mt && mt->is_unbounded()) {
        if (!carrier_element_to_dim(mt->element())) return std::nullopt;
        return unpacked(std::move(p), gradual_shape_middle(), std::move(s));
      }
      if (!middle_passes(m)) return std::nullopt;
      return unpacked(std::move(p), recover_unbounded_middle(m), std::move(s));
    }
    }
  }
  // A variable that stands for a whole shape becomes the middle of a shape with empty ends.
  // `shape_to_tuple_carrier_arg` undoes this step.
  if (is_tuple_carrier_shape_middle(t)) return unpacked({}, t, {});
  return std::nullopt;
}

std::optional<IntTuple> from_shape_arg_or_tuple_carrier(const Type &t) {
  if (const IntTuple *s = t.get_if<TypeKind::IntTuple>()) return normalize(*s);
  return tuple_carrier_to_shape(t);
}

namespace {

Type dim_to_carrier_element(const Int &d) {
  // Literal sizes are written as integer literal types, which `carrier_element_to_dim` reads back
  // as the same number.
  if (d.kind() == Int::Kind::Literal) return Lit::int_(d.literal_value()).to_explicit_type();
  return Int(d).to_type();
}

// In contrast to the carrier form, literal sizes stay dimension types here.
std::vector<Type> dims_to_types(const std::vector<Int> &ds) {
  std::vector<Type> out;
  out.reserve(ds.size());
  for (const auto &d : ds) out.push_back(Int(d).to_type());
  return out;
}

} // namespace

Type shape_to_tuple_carrier(const IntTuple &s) {
  switch (s.kind()) {
  case IntTuple::Kind::Concrete: {
    std::vector<Type> elts;
    for (const auto &d : s.dims()) elts.push_back(dim_to_carrier_element(d));
    return Tuple::concrete(std::move(elts)).to_type();
  }
  case IntTuple::Kind::Gradual:
    // Read back by `tuple_carrier_to_shape`, the element Any passes as a dimension and the result
    // is the shapeless shape again.
    return unbounded_tuple(Type::any_implicit());
  case IntTuple::Kind::Unpacked: {
    std::vector<Type> p, x;
    for (const auto &d : s.prefix()) p.push_back(dim_to_carrier_element(d));
    for (const auto &d : s.suffix()) x.push_back(dim_to_carrier_element(d));
    // A nested shape is converted as well, so the carrier holds tuples throughout; a variable in
    // the middle is kept.
    Type m = s.middle().is(TypeKind::IntTuple)
                 ? shape_to_tuple_carrier(s.middle().get<TypeKind::IntTuple>())
                 : s.middle();
    return Tuple::unpacked(std::move(p), std::move(m), std::move(x)).to_type();
  }
  }
  TORVANE_UNREACHABLE("bad shape kind");
}

// A shape made of one variable and nothing else is passed as that variable, not as a tuple that
// unpacks it.
Type shape_to_tuple_carrier_arg(const IntTuple &s) {
  if (s.kind() == IntTuple::Kind::Unpacked && s.prefix().empty() && s.suffix().empty() &&
      is_tuple_carrier_shape_middle(s.middle()))
    return s.middle();
  return shape_to_tuple_carrier(s);
}

Type to_tuple_type(const IntTuple &s) {
  switch (s.kind()) {
  case IntTuple::Kind::Concrete:
    return Tuple::concrete(dims_to_types(s.dims())).to_type();
  case IntTuple::Kind::Gradual:
    return unbounded_tuple(Int::gradual().to_type());
  case IntTuple::Kind::Unpacked: {
    Type m;
    if (const IntTuple *inner = s.middle().get_if<TypeKind::IntTuple>()) {
      m = to_tuple_type(*inner);
    } else if (is_tuple_carrier_shape_middle(s.middle())) {
      // The variable is lost in this form: it turns into an unbounded tuple of unknown dimensions.
      m = unbounded_tuple(Int::gradual().to_type());
    } else {
      m = s.middle();
    }
    return Tuple::unpacked(dims_to_types(s.prefix()), std::move(m), dims_to_types(s.suffix()))
        .to_type();
  }
  }
  TORVANE_UNREACHABLE("bad shape kind");
}

// Asks for a tuple whose elements are shapes themselves. The empty tuple passes because no element
// fails, while an empty union does not. A union passes if each member does.
bool is_int_tuples_type(const Type &t) {
  auto candidate = [](const Type &x) { return from_shape_arg_or_tuple_carrier(x).has_value(); };
  if (const Union *u = t.get_if<TypeKind::Union>()) {
    if (u->members.empty()) return false;
    for (const auto &m : u->members) {
      if (!is_int_tuples_type(m)) return false;
    }
    return true;
  }
  const Tuple *tu = t.get_if<TypeKind::Tuple>();
  if (!tu) return false;
  switch (tu->kind()) {
  case Tuple::Kind::Concrete:
    for (const auto &e : tu->elements()) {
      if (!candidate(e)) return false;
    }
    return true;
  case Tuple::Kind::Unbounded:
    return candidate(tu->element());
  case Tuple::Kind::Unpacked:
    for (const auto &e : tu->prefix()) {
      if (!candidate(e)) return false;
    }
    for (const auto &e : tu->suffix()) {
      if (!candidate(e)) return false;
    }
    // The middle must be a sequence of shapes in turn, so a middle that is neither a tuple nor a
    // union of tuples is refused.
    return is_int_tuples_type(tu->middle());
  }
  return false;
}

namespace {

// `Opaque` is the answer for types such as Any, which may turn out to be integers. `NotInteger` is
// a refusal, and it outweighs the other two where several types are combined.
enum class IntRead : uint8_t { Dimension, Opaque, NotInteger };

IntRead lower_integer_type(const Type &t) {
  // Tested first because `int_from_type` would take a solver variable for a dimension.
  if (t.is_any() || t.is(TypeKind::Var)) return IntRead::Opaque;
  if (int_from_type(t)) return IntRead::Dimension;
  if (is_int_instance(t)) return IntRead::Dimension;
  if (const Restriction *r = variable_restriction(t)) {
    switch (r->kind()) {
    case Restriction::Kind::Bound:
      return lower_integer_type(r->bound_type());
    case Restriction::Kind::Constraints: {
      bool opaque = false;
      // `int` with Any gives `Opaque`, `int` with `str` gives `NotInteger`. The unions below
      // follow the same rule.
      for (const auto &c : r->constraint_list()) {
        IntRead x = lower_integer_type(c);
        if (x == IntRead::NotInteger) return x;
        opaque = opaque || x == IntRead::Opaque;
      }
      // An empty list would pass the loop without a refusal, so it is refused here.
      if (r->constraint_list().empty()) return IntRead::NotInteger;
      return opaque ? IntRead::Opaque : IntRead::Dimension;
    }
    case Restriction::Kind::Dimkit: {
      const DimkitRestriction &d = r->dimkit_restriction();
      // The flags must allow integers and nothing else; a restriction that also admits None or a
      // tuple is not read as an integer.
      bool only_ints = d.kind == DimkitRestriction::Kind::Flag && d.flag.integer &&
                       d.flag.tuple.is_absent() && !d.flag.boolean && !d.flag.string &&
                       !d.flag.none;
      return only_ints ? IntRead::Dimension : IntRead::NotInteger;
    }
    case Restriction::Kind::Unrestricted:
      return IntRead::NotInteger;
    }
  }
  if (const Union *u = t.get_if<TypeKind::Union>()) {
    if (u->members.empty()) return IntRead::NotInteger;
    bool opaque = false;
    for (const auto &m : u->members) {
      IntRead x = lower_integer_type(m);
      if (x == IntRead::NotInteger) return x;
      opaque = opaque || x == IntRead::Opaque;
    }
    return opaque ? IntRead::Opaque : IntRead::Dimension;
  }
  return IntRead::NotInteger;
}

// The function below returns a reference to its argument or to a part of it, so temporaries are
// refused at compile time.
const Type &unpack_of(Type &&) = delete;
const Type &unpack_of(const Type &t) {
  if (const Type *inner = t.get_if<TypeKind::Unpack>()) return *inner;
  return t;
}

// These types stand for a run of elements whose number is not known yet, so callers answer
// `Opaque` instead of refusing.
bool is_unresolved_tuple_middle(const Type &t) {
  const Type &m = unpack_of(t);
  if (m.is(TypeKind::Var) || m.is(TypeKind::TypeVarTuple)) return true;
  const Quantified *q = m.get_if<TypeKind::Quantified>();
  return q && q->kind == QuantifiedKind::TypeVarTuple;
}

IntRead lower_integer_tuple(const Type &t0) {
  const Type &t = unpack_of(t0);
  const Tuple *tu = t.get_if<TypeKind::Tuple>();
  if (!tu) return is_unresolved_tuple_middle(t) ? IntRead::Opaque : IntRead::NotInteger;
  bool opaque = false;
  // Returns false at the first element that is no integer, and notes in `opaque` whether some
  // element could not be told. The prefix and the suffix share that note.
  auto fixed = [&](std::span<const Type> elts) {
    for (const auto &e : elts) {
      IntRead x = lower_integer_type(e);
      if (x == IntRead::NotInteger) return false;
      opaque = opaque || x == IntRead::Opaque;
    }
    return true;
  };
  switch (tu->kind()) {
  case Tuple::Kind::Concrete:
    if (!fixed(tu->elements())) return IntRead::NotInteger;
    return opaque ? IntRead::Opaque : IntRead::Dimension;
  case Tuple::Kind::Unbounded:
    // The element answers for the whole tuple, since its length does not matter to the question.
    return lower_integer_type(tu->element());
  case Tuple::Kind::Unpacked: {
    if (!fixed(tu->prefix()) || !fixed(tu->suffix())) return IntRead::NotInteger;
    IntRead m = lower_integer_tuple(tu->middle());
    if (m == IntRead::NotInteger) return m;
    return (opaque || m == IntRead::Opaque) ? IntRead::Opaque : IntRead::Dimension;
  }
  }
  return IntRead::NotInteger;
}

// An index lowering: invalid, opaque, or components with their count of ellipses.
struct IndexLowering {
  enum class Kind : uint8_t { Invalid, Opaque, Components };
  Kind kind;
  // Counts the ellipses of a `Components` result; the other two kinds are built with 0.
  int ellipses = 0;
  static IndexLowering invalid() { return {Kind::Invalid, 0}; }
  static IndexLowering opaque() { return {Kind::Opaque, 0}; }
  static IndexLowering components(int ellipses = 0) { return {Kind::Components, ellipses}; }
};

bool is_known_instance_of(const Type &t, KnownClass k) {
  const ClassType *c = t.get_if<TypeKind::ClassType>();
  return c && c->has_known_class(k);
}

IndexLowering lower_index(const Type &t, bool nested);

// Merges the alternatives of a union or a constraint list. An invalid one makes the whole invalid,
// and an opaque one makes it opaque unless an invalid one follows.
IndexLowering combine(std::span<const Type> alternatives, bool nested) {
  if (alternatives.empty()) return IndexLowering::invalid();
  bool differing = false;
  std::optional<int> first;
  for (const auto &a : alternatives) {
    IndexLowering x = lower_index(a, nested);
    if (x.kind == IndexLowering::Kind::Invalid) return x;
    if (x.kind == IndexLowering::Kind::Opaque) {
      differing = true;
    } else if (!first) {
      first = x.ellipses;
    }
  }
  if (differing || !first) return IndexLowering::opaque();
  return IndexLowering::components(*first);
}

IndexLowering lower_restriction(const Restriction &r, bool nested) {
  switch (r.kind()) {
  case Restriction::Kind::Constraints:
    return combine(r.constraint_list(), nested);
  case Restriction::Kind::Bound:
    return lower_index(r.bound_type(), nested);
  case Restriction::Kind::Unrestricted:
    return IndexLowering::invalid();
  case Restriction::Kind::Dimkit: {
    const DimkitRestriction &d = r.dimkit_restriction();
    switch (d.kind) {
    case DimkitRestriction::Kind::Index:
      return IndexLowering::opaque();
    case DimkitRestriction::Kind::NamedInts:
      return IndexLowering::invalid();
    case DimkitRestriction::Kind::Flag:
      if (d.flag.boolean || d.flag.string) return IndexLowering::invalid();
      if (d.flag.tuple.is_absent()) {
        // Either an integer or None may arrive, and the two index in different ways, so the
        // outcome is left open.
        if (d.flag.integer && d.flag.none) return IndexLowering::opaque();
        return IndexLowering::components();
      }
      // A flag that admits tuples alone is settled inside an index tuple. At the top level, or
      // with an integer or None as alternatives, it stays open.
      if (d.flag.integer || d.flag.none || !nested) return IndexLowering::opaque();
      return IndexLowering::components();
    }
  }
  }
  return IndexLowering::invalid();
}

// True means refused. None is a legal slice component, and Any or a solver variable gets the
// benefit of the doubt. In a union or a constraint list one refused member refuses the whole.
bool slice_component_invalid(const Type &t) {
  if (t.is_any() || t.is_none() || t.is(TypeKind::Var)) return false;
  if (const Union *u = t.get_if<TypeKind::Union>()) {
    if (u->members.empty()) return true;
    for (const auto &m : u->members) {
      if (slice_component_invalid(m)) return true;
    }
    return false;
  }
  if (const Restriction *r = variable_restriction(t)) {
    switch (r->kind()) {
    case Restriction::Kind::Bound:
      return slice_component_invalid(r->bound_type());
    case Restriction::Kind::Constraints:
      if (r->constraint_list().empty()) return true;
      for (const auto &c : r->constraint_list()) {
        if (slice_component_invalid(c)) return true;
      }
      return false;
    case Restriction::Kind::Dimkit: {
      const DimkitRestriction &d = r->dimkit_restriction();
      // Flags for integers and None pass; a tuple, boolean or string flag does not, and neither do
      // the other kinds of restriction.
      return !(d.kind == DimkitRestriction::Kind::Flag && d.flag.tuple.is_absent() &&
               !d.flag.boolean && !d.flag.string);
    }
    case Restriction::Kind::Unrestricted:
      return true;
    }
  }
  return lower_integer_type(t) == IntRead::NotInteger;
}

// `nested` says that the type is an element of an index tuple. That changes how a tuple is read:
// at the top level it lists index components, while inside one it must be a tuple of integers.
IndexLowering lower_index(const Type &t, bool nested) {
  if (t.is_any() || t.is(TypeKind::Var)) return IndexLowering::opaque();
  const Restriction *r = variable_restriction(t);
  if (r && r->kind() == Restriction::Kind::Dimkit &&
      r->dimkit_restriction().kind != DimkitRestriction::Kind::NamedInts) {
    return lower_restriction(*r, nested);
  }
  switch (lower_integer_type(t)) {
  case IntRead::Dimension:
    return IndexLowering::components();
  case IntRead::Opaque:
    return IndexLowering::opaque();
  case IntRead::NotInteger:
    break;
  }
  // A type parameter that is not an integer is judged by what it may stand for, for example a
  // slice given as its bound.
  if (r) return lower_restriction(*r, nested);
  if (t.is_none()) return IndexLowering::components();
  if (is_known_instance_of(t, KnownClass::Builtins_slice)) {
    const ClassType &c = t.get<TypeKind::ClassType>();
    // Without exactly three type arguments the components of the slice are not known, so it is not
    // refused.
    if (c.targs().size() != 3) return IndexLowering::opaque();
    for (const auto &a : c.targs().args()) {
      if (slice_component_invalid(a)) return IndexLowering::invalid();
    }
    return IndexLowering::components();
  }
  if (is_known_instance_of(t, KnownClass::Types_EllipsisType)) return IndexLowering::components(1);
  if (const Union *u = t.get_if<TypeKind::Union>()) return combine(u->members, nested);
  if (is_known_instance_of(t, KnownClass::Builtins_list)) {
    const ClassType &c = t.get<TypeKind::ClassType>();
    if (c.targs().size() == 1) {
      switch (lower_integer_type(c.targs().args()[0])) {
      case IntRead::Dimension:
        return IndexLowering::components();
      case IntRead::Opaque:
        return IndexLowering::opaque();
      case IntRead::NotInteger:
        return IndexLowering::invalid();
      }
    }
    return IndexLowering::invalid();
  }
  const Tuple *tu = t.get_if<TypeKind::Tuple>();
  if (!tu) return IndexLowering::invalid();
  // An index tuple that holds None is accepted, but a tuple inside it that holds None is refused.
  if (nested) {
    switch (lower_integer_tuple(t)) {
    case IntRead::Dimension:
      return IndexLowering::components();
    case IntRead::Opaque:
      return IndexLowering::opaque();
    case IntRead::NotInteger:
      return IndexLowering::invalid();
    }
  }
  switch (tu->kind()) {
  case Tuple::Kind::Concrete: {
    bool opaque = false;
    int ellipses = 0;
    for (const auto &e : tu->elements()) {
      IndexLowering x = lower_index(e, true);
      if (x.kind == IndexLowering::Kind::Invalid) return x;
      opaque = opaque || x.kind == IndexLowering::Kind::Opaque;
      ellipses += x.ellipses;
    }
    return opaque ? IndexLowering::opaque() : IndexLowering::components(ellipses);
  }
  case Tuple::Kind::Unbounded: {
    IndexLowering x = lower_index(tu->element(), true);
    if (x.kind != IndexLowering::Kind::Components) return x;
    // The element may occur more than once, and so would an ellipsis, hence the refusal. For other
    // elements the number of components is unknown, which makes the result opaque.
    return x.ellipses > 0 ? IndexLowering::invalid() : IndexLowering::opaque();
  }
  case Tuple::Kind::Unpacked: {
    int ellipses = 0;
    for (auto part : {tu->prefix(), tu->suffix()}) {
      for (const auto &e : part) {
        IndexLowering x = lower_index(e, true);
        if (x.kind == IndexLowering::Kind::Invalid) return x;
        if (x.kind == IndexLowering::Kind::Components) ellipses += x.ellipses;
      }
    }
    // The fixed parts alone already settle this, so the middle need not be read.
    if (ellipses > 1) return IndexLowering::invalid();
    if (is_unresolved_tuple_middle(tu->middle())) return IndexLowering::opaque();
    // The elements of the middle belong to the same index tuple, so it is read as a top-level
    // index and not as a nested one.
    IndexLowering m = lower_index(unpack_of(tu->middle()), false);
    if (m.kind != IndexLowering::Kind::Components) return m;
    // One ellipsis in the prefix and one in the middle add up to 2 and are refused. With fewer the
    // result is opaque, even if the middle is known.
    return ellipses + m.ellipses < 2 ? IndexLowering::opaque() : IndexLowering::invalid();
  }
  }
  return IndexLowering::invalid();
}

} // namespace

// Opaque counts as valid, so an index is refused when it is proven wrong and not when it is merely
// unclear.
bool is_valid_index_type(const Type &t) {
  return lower_index(t, false).kind != IndexLowering::Kind::Invalid;
}

// Writes the shape to where the array keeps it: inline, or in a type argument of its base class.
// It is stored as given, so a caller that needs the normal form must normalise it first.
void set_shape(ShapedArrayType &a, IntTuple shape) {
  auto &st = a.storage_mut();
  if (st.kind == ShapedArrayType::Storage::Kind::Inline) {
    st.shape = std::move(shape);
    return;
  }
  auto [ps, args] = a.base_class_mut().targs_mut().split_mut();
  (void)ps;
  // The index is part of the array's own storage record, so one past the arguments is an internal
  // error and ends the program instead of being ignored.
  if (st.index >= args.size()) {
    TORVANE_FATAL("shape argument index should point to a class type argument");
  }
  args[st.index] = std::move(shape).to_type();
}

} // namespace torvane::shape_ops
