// Canonical dimension arithmetic: the forms that products, powers, floor divisions and
// absolute values reach, and the ones that must stay apart.

#include "lib/solver/shapes/shape_ops.h"

#include "types/testing/world.h"

#include <gtest/gtest.h>

#include <limits>

namespace torvane {
namespace {

using testing::World;

// A dimension written with the operators of the shape language.
struct D {
  // The operands of the functions below are taken by value and moved from, so a fixture symbol can
  // appear several times in one expression and is still intact for the next case.
  Int i;
};
D operator+(D a, D b) { return {Int::binary(Int::Kind::Add, std::move(a.i), std::move(b.i))}; }
D operator-(D a, D b) { return {Int::binary(Int::Kind::Sub, std::move(a.i), std::move(b.i))}; }
D operator*(D a, D b) { return {Int::binary(Int::Kind::Mul, std::move(a.i), std::move(b.i))}; }
// The slash builds a floor division, not C++ division: the quotient rounds down, so -7 / 2 is
// expected to be -4 where C++ would give -3.
D operator/(D a, D b) { return {Int::binary(Int::Kind::FloorDiv, std::move(a.i), std::move(b.i))}; }
// C++ has no power operator, so nesting has to be spelled out by the calls: pow(pow(n, 2), 3) and
// pow(n, pow(m, 2)) are different trees.
D pow(D a, D b) { return {Int::binary(Int::Kind::Pow, std::move(a.i), std::move(b.i))}; }
D abs(D a) { return {Int::abs(std::move(a.i))}; }
D lit(int64_t n) { return {Int::literal(n)}; }

class ShapeOpsTest : public ::testing::Test {
protected:
  // Must stay declared before the symbols, because members are initialized in declaration order
  // and the initializers of n, m and k call into it.
  World w;
  // The order N, M, K is part of the expected texts: sums list symbols by declaration, so a sum
  // prints as "N + M + 3" although M comes first alphabetically. Swapping these members would
  // break many cases.
  D n{Int::symbolic(w.tparam("N", QuantifiedKind::IntVar).to_type())};
  D m{Int::symbolic(w.tparam("M", QuantifiedKind::IntVar).to_type())};
  D k{Int::symbolic(w.tparam("K", QuantifiedKind::IntVar).to_type())};

  // The canonical text; "overflow" when the literal arithmetic leaves 64 bits.
  std::string canonical(const D &d) {
    // The dimension is copied first because d is const and is printed again by the caller when a
    // case fails. An empty result is turned into text so that overflow can sit in the same tables
    // as ordinary forms.
    std::optional<Type> c = shape_ops::canonicalize_checked(Int(d.i).to_type());
    if (!c) return "overflow";
    // The pointer refers into c and is null when the result is no dimension. That case returns a
    // text no table expects, so it shows up as a failed comparison instead of a null dereference.
    const Int *i = c->get_if<TypeKind::Int>();
    return i ? display_string(*i) : "not a dimension";
  }
};

TEST_F(ShapeOpsTest, ProductsAndPowers) {
  // Used as a huge exponent: bases 1, 0 and -1 still have a result there, and it is -1 for the
  // last because the exponent is odd. The exponent 2 to the 32nd must be handled in full width as
  // well; cut to 32 bits it would be 0 and the power would wrongly become 1.
  const int64_t max = std::numeric_limits<int64_t>::max();
  // A literal joins a power when it is itself a power of that base: 8 is 2 ** 3, so 8 * 2 ** N
  // becomes 2 ** (N + 3), while 3 stays a factor and the sign of -8 stays in front. Two written
  // powers of N merge, but a bare N beside N ** 2 does not. At the limits, 2 ** 63 is one too
  // large, while (-2) ** 63 is exactly the smallest 64-bit value.
  const std::pair<D, std::string_view> cases[] = {
      {lit(0) * n, "0"},
      {n * lit(0) * (m + lit(1)), "0"},
      {lit(2) * lit(3) * n, "6 * N"},
      {lit(1) * n, "N"},
      {pow(n, lit(2)) * pow(n, lit(3)), "N ** 5"},
      {n * pow(n, lit(2)), "N * N ** 2"},
      {lit(8) * pow(lit(2), n), "2 ** (N + 3)"},
      {lit(-8) * pow(lit(2), n), "-2 ** (N + 3)"},
      {lit(3) * pow(lit(2), n), "3 * 2 ** N"},
      {pow(lit(2), n) * pow(lit(2), m), "2 ** (N + M)"},
      {pow(lit(2), n) * pow(lit(2), lit(0) - n), "1"},
      {pow(n, m) * pow(n, lit(1) - m), "N"},
      {lit(2) * (n + lit(1)), "2 * N + 2"},
      {(n + lit(1)) * (n + lit(2)), "3 * N + N * N + 2"},
      {pow(lit(2), lit(10)), "1024"},
      {pow(lit(2), lit(63)), "overflow"},
      {pow(lit(-2), lit(63)), "-9223372036854775808"},
      {pow(lit(2), lit(-1)), "2 ** -1"},
      {pow(lit(1), lit(max)), "1"},
      {pow(lit(0), lit(max)), "0"},
      {pow(lit(-1), lit(max)), "-1"},
      {pow(lit(2), lit(int64_t{1} << 32)), "overflow"},
      {pow(pow(n, lit(2)), lit(3)), "N ** 6"},
      {pow(n, lit(0)), "1"},
      {pow(n, lit(1)), "N"},
  };
  // The canonical text is compared, and the label shows the dimension as it was built. EXPECT
  // rather than ASSERT lets the remaining cases run after a failure.
  for (const auto &[d, want] : cases) EXPECT_EQ(canonical(d), want) << display_string(d.i);
}

// Like terms are collected into one literal constant and one term per product of symbols,
// listed in one order however they are written: terms before negative terms, the constant last
// of its group, then the terms' own order (a symbol before a product, symbols by declaration).
TEST_F(ShapeOpsTest, Sums) {
  const int64_t max = std::numeric_limits<int64_t>::max();
  // Constants are gathered across symbols, which is why max + N + 1 overflows although N stands
  // between the two literals. The order also ignores how the sum was written: M + 2 * N - 3 lists
  // M first since a bare symbol precedes a product, even though N was declared earlier.
  const std::pair<D, std::string_view> cases[] = {
      {n + n, "2 * N"},
      {n - n, "0"},
      {lit(3) + n - lit(3), "N"},
      {lit(5) - n, "5 - N"},
      {n - lit(5), "N - 5"},
      {lit(2) * n + lit(3) * n, "5 * N"},
      {lit(2) * n - lit(2) * n + m, "M"},
      {(n + lit(1)) + (m + lit(2)), "N + M + 3"},
      {(m + lit(2)) + (n + lit(1)), "N + M + 3"},
      {lit(2) * n - lit(3) + m, "M + 2 * N - 3"},
      {m + lit(2) * n - lit(3), "M + 2 * N - 3"},
      {lit(2) * m + n, "N + 2 * M"},
      {m * n + n, "N + N * M"},
      {lit(3) * n + m * k, "3 * N + M * K"},
      {lit(0) - m - lit(2) * n, "-2 * N - M"},
      {lit(max) + lit(1), "overflow"},
      {lit(max) + n + lit(1), "overflow"},
  };
  for (const auto &[d, want] : cases) EXPECT_EQ(canonical(d), want) << display_string(d.i);
}

TEST_F(ShapeOpsTest, FloorDivision) {
  // The smallest value divided by -1 is 2 to the 63rd, the one quotient of two 64-bit integers
  // with a nonzero divisor that does not fit, so it has to be caught before a machine division.
  const int64_t min = std::numeric_limits<int64_t>::min();
  // A constant leaves the sum when the divisor divides it exactly: (N + 6) // 3 gives N // 3 + 2,
  // but 7 leaves a remainder and (N + 7) // 3 stays whole. Common factors are cancelled first, so
  // 6 * N over 4 * M loses a 2. A zero numerator wins over a zero divisor, giving 0 for 0 // 0,
  // while 6 // 0 stays a division and is reduced by the common factor 6 to 1 // 0.
  const std::pair<D, std::string_view> cases[] = {
      {lit(7) / lit(2), "3"},
      {lit(-7) / lit(2), "-4"},
      {lit(7) / lit(-2), "-4"},
      {lit(-7) / lit(-2), "3"},
      {lit(min) / lit(-1), "overflow"},
      {lit(0) / n, "0"},
      {lit(0) / lit(0), "0"},
      {n / lit(1), "N"},
      {n / n, "1"},
      {(n * m) / n, "M"},
      {(lit(6) * n) / lit(3), "2 * N"},
      {(lit(6) * n) / (lit(4) * m), "3 * N // (2 * M)"},
      {(n + lit(6)) / lit(3), "N // 3 + 2"},
      {(n + lit(7)) / lit(3), "(N + 7) // 3"},
      {(n + lit(2)) / lit(-1), "N // -1 - 2"},
      // The rest of the sum is divided in turn, so it meets the same cancellations.
      {(lit(2) * n + lit(6)) / lit(2), "N + 3"},
      {(lit(4) * n + lit(6)) / lit(2), "2 * N + 3"},
      {(lit(3) * n + lit(6)) / lit(2), "3 * N // 2 + 3"},
      {(lit(2) * n + lit(2) * m) / lit(2), "(2 * N + 2 * M) // 2"},
      {(n * k + m * k) / k, "N + M"},
      {(n + lit(1)) / (n + lit(1)), "1"},
      {(n / lit(2)) / lit(3), "N // 6"},
      {(n / lit(2)) / m, "N // 2 // M"},
      {n / lit(0), "N // 0"},
      {lit(6) / lit(0), "1 // 0"},
      {lit(-6) / lit(0), "-1 // 0"},
      {(n + lit(1)) / lit(0), "(N + 1) // 0"},
  };
  for (const auto &[d, want] : cases) EXPECT_EQ(canonical(d), want) << display_string(d.i);
  // What stays a division is not equal to what it would be with exact division.
  EXPECT_NE(canonical((n * k + m) / k), canonical(n + m / k));
}

TEST_F(ShapeOpsTest, AbsoluteValues) {
  // An absolute value goes away when the sign is provable: abs(N) + 1 is positive and is kept,
  // -abs(N) - 1 is negative and is negated to the same form. The proof is limited, so abs(N * N)
  // and abs(2 ** N) keep their wrapper. The smallest 64-bit value has no positive counterpart and
  // overflows.
  const std::pair<D, std::string_view> cases[] = {
      {abs(lit(-3)), "3"},
      {abs(lit(3)), "3"},
      {abs(lit(std::numeric_limits<int64_t>::min())), "overflow"},
      {abs(abs(n)), "abs(N)"},
      {abs(lit(0) - n), "abs(N)"},
      {abs(n * n), "abs(N * N)"},
      {abs(n + lit(1)), "abs(N + 1)"},
      {abs(pow(lit(2), n)), "abs(2 ** N)"},
      {abs(abs(n) + lit(1)), "abs(N) + 1"},
      {abs(lit(0) - abs(n) - lit(1)), "abs(N) + 1"},
  };
  for (const auto &[d, want] : cases) EXPECT_EQ(canonical(d), want) << display_string(d.i);
  // An expression and its negation have one absolute value, so a single sign must be chosen for
  // both. The next check does the same for three terms, where every sign has to flip together,
  // constant included.
  EXPECT_EQ(canonical(abs(m - n)), canonical(abs(n - m)));
  EXPECT_EQ(canonical(abs(lit(2) * m - n + lit(1))), canonical(abs(n - lit(2) * m - lit(1))));
  // Guards against ignoring signs altogether: with N and M both 1, the left side is 0 and the
  // right side is 2.
  EXPECT_NE(canonical(abs(n - m)), canonical(abs(n + m)));
}

TEST_F(ShapeOpsTest, CanonicalFormsAreFixedPoints) {
  // One form for each rewrite that could feed another: merged powers, a reduced quotient, a
  // constant pulled out of a division, a chosen sign, and a power distributed over a sum.
  const D forms[] = {pow(lit(2), n) * pow(lit(2), m), (lit(6) * n) / (lit(4) * m),
                     (n + lit(6)) / lit(3), abs(m - n), lit(8) * pow(lit(2), n) * (n + lit(1))};
  for (const D &d : forms) {
    std::optional<Type> once = shape_ops::canonicalize_checked(Int(d.i).to_type());
    // Both results are checked before they are dereferenced, since an overflow yields an empty
    // optional.
    ASSERT_TRUE(once);
    std::optional<Type> twice = shape_ops::canonicalize_checked(*once);
    ASSERT_TRUE(twice);
    // Compares the types themselves and not their text, so a structural change that prints the
    // same still fails. If a second pass changed the form, equality would depend on how often a
    // dimension had been canonicalized.
    EXPECT_EQ(*once, *twice) << display_string(d.i);
  }
}

TEST_F(ShapeOpsTest, ProvablyNegativeTypes) {
  // The proof follows the tree as built. In 0 - 1 - abs(N) the left part is already negative and
  // something nonnegative is taken away, so it is proven; 0 - abs(N) - 1 has the same value, but
  // its left part may be 0 and the answer stays false. The power of -2 is undecided because an
  // even exponent makes it positive.
  const std::pair<D, bool> cases[] = {
      {lit(-1), true},
      {lit(0), false},
      {lit(0) - lit(1), true},
      {lit(0) - lit(1) - abs(n), true},
      {lit(0) - n, false},
      {lit(0) - abs(n), false},
      {lit(0) - abs(n) - lit(1), false},
      {abs(n), false},
      {lit(-2) * (abs(n) + lit(1)), true},
      {(lit(0) - lit(3)) / lit(2), true},
      {pow(lit(-2), n), false},
  };
  for (const auto &[d, want] : cases) {
    EXPECT_EQ(shape_ops::int_type_is_provably_negative(Int(d.i).to_type()), want)
        << display_string(d.i);
  }
  // Plain literal types are accepted besides dimension types, but by kind: the string "-1" is not
  // a negative number, and the gradual dimension proves nothing.
  EXPECT_TRUE(shape_ops::int_type_is_provably_negative(World::lit(int64_t{-5})));
  EXPECT_FALSE(shape_ops::int_type_is_provably_negative(World::lit(int64_t{0})));
  EXPECT_FALSE(shape_ops::int_type_is_provably_negative(World::lit("-1")));
  EXPECT_FALSE(shape_ops::int_type_is_provably_negative(Int::gradual().to_type()));
}

// Dimensions as built, before canonicalization: the text keeps the tree's shape, with only
// the parentheses that precedence needs and a negative term written as a subtraction.
TEST_F(ShapeOpsTest, RawDimensionsPrintByPrecedence) {
  // Printing a negative term as a subtraction needs its magnitude, and the magnitude of this value
  // does not fit in 64 signed bits. The case fails if the printer simply negates the number.
  const int64_t min = std::numeric_limits<int64_t>::min();
  // Powers group to the right, so a power used as a base needs parentheses and one used as an
  // exponent does not. A product as divisor keeps its parentheses too, since N // 2 * M would read
  // as (N // 2) * M.
  const std::pair<D, std::string_view> cases[] = {
      {lit(2) * n + lit(-3), "2 * N - 3"},
      {n + lit(-1) * m, "N - M"},
      {lit(-1) * (n + lit(1)), "-(N + 1)"},
      {pow(pow(n, lit(2)), lit(3)), "(N ** 2) ** 3"},
      {pow(n, pow(m, lit(2))), "N ** M ** 2"},
      {n / (lit(2) * m), "N // (2 * M)"},
      {n + lit(-1), "N - 1"},
      {n + lit(min), "N - 9223372036854775808"},
      {lit(-1) * lit(-1), "-1 * -1"},
      {pow(lit(-1) * n, lit(2)), "(-N) ** 2"},
      {n / lit(1), "N"},
      {lit(1) * n * lit(1), "N"},
      {abs(n - m), "abs(N - M)"},
      // The coefficient of a raw product may sit on the right of its innermost factor.
      {m + n * lit(-2), "M - N * 2"},
      {m + n * lit(-2) * k, "M - N * 2 * K"},
      {m + n * k, "M + N * K"},
  };
  // Prints the tree directly instead of going through canonical(), which would fold most of these
  // shapes away.
  for (const auto &[d, want] : cases) EXPECT_EQ(display_string(d.i), want);
}

TEST_F(ShapeOpsTest, LiteralCoefficientsOfProductChains) {
  // Products chain to the left, so N * 7 * M is (N * 7) * M and its coefficient is the right
  // operand of the innermost product. A sum has no coefficient, even with a literal term in it.
  const std::pair<D, std::optional<int64_t>> cases[] = {
      {lit(-4), -4},
      {lit(3) * n, 3},
      {n * lit(5), 5},
      {lit(2) * n * m, 2},
      {n * lit(7) * m, 7},
      {n * m, std::nullopt},
      {n + lit(1), std::nullopt},
  };
  for (const auto &[d, want] : cases) {
    EXPECT_EQ(literal_coefficient(d.i), want) << display_string(d.i);
    std::optional<Int> replaced = with_literal_coefficient(d.i, 9);
    // Reading and replacing must agree on which dimensions have a coefficient; a replacement is
    // made exactly where one was found.
    ASSERT_EQ(replaced.has_value(), want.has_value()) << display_string(d.i);
    if (replaced) {
      EXPECT_EQ(literal_coefficient(*replaced), 9) << display_string(d.i);
    }
  }
  // The new number takes the place of the old one; the product is not reordered to 9 * N * M.
  EXPECT_EQ(display_string(*with_literal_coefficient((n * lit(7) * m).i, 9)), "N * 9 * M");
}

// Only integer literals become dimensions: the builders report any other where it is written,
// so one that reaches canonicalization is a broken invariant.
TEST_F(ShapeOpsTest, ALiteralOfAnotherKindInADimensionStopsTheProgram) {
  // Wrapping the string literal succeeds here; the check under test fires later, when the sum is
  // canonicalized.
  D s{Int::symbolic(World::lit("a"))};
  // The statement runs in a child process, so the abort does not end the test run, and the text is
  // matched against what the child writes to standard error.
  EXPECT_DEATH((void)canonical(n + s), "only integer literals can be converted into symbolic "
                                       "size expressions");
  // An integer literal wrapped as a symbol is the accepted counterpart: it must act as the number
  // 2, not as an opaque symbol.
  EXPECT_EQ(canonical(n + D{Int::symbolic(World::lit(int64_t{2}))}), canonical(n + lit(2)));
}

// Shapes travel as ordinary tuples: each element a dimension, an unpacked middle the variadic
// run, an unbounded tuple any number of dimensions.
TEST_F(ShapeOpsTest, TupleCarriersReadAsShapes) {
  Type ts = w.tparam("Ts", QuantifiedKind::TypeVarTuple).to_type();
  Type t = w.tparam("T", QuantifiedKind::TypeVar).to_type();
  Type n_dim = Int(n.i).to_type();
  // Builds an ordinary tuple type to be read as a carrier, unlike shape_ops::unpacked, which
  // returns a shape.
  auto unpacked = [](std::vector<Type> p, Type m, std::vector<Type> s) {
    return Tuple::unpacked_raw(std::move(p), std::move(m), std::move(s)).to_type();
  };
  // Turns a missing shape into the text "none", so accepted and refused carriers share one table.
  // The expected shapes are printed the same way by same_as.
  auto shown = [](const Type &carrier) -> std::string {
    std::optional<IntTuple> s = shape_ops::tuple_carrier_to_shape(carrier);
    return s ? display_string(std::move(*s).to_type()) : "none";
  };
  auto same_as = [](IntTuple s) { return display_string(std::move(s).to_type()); };
  // An unbounded tuple of the literal 3 gives up the 3, since its length is unknown. One element
  // that is no dimension refuses the whole carrier. A bare T becomes the middle of a shape while a
  // bare Ts is refused, and N as an unpacked middle is refused because it is one dimension, not a
  // run.
  const std::pair<Type, std::string> cases[] = {
      {World::tuple({World::lit(int64_t{2}), World::lit(int64_t{3})}),
       same_as(IntTuple::concrete({Int::literal(2), Int::literal(3)}))},
      {World::tuple({}), same_as(IntTuple::concrete({}))},
      {World::tuple_of(World::lit(int64_t{3})), same_as(IntTuple::gradual())},
      {World::tuple_of(World::lit("a")), "none"},
      {World::tuple({World::lit(int64_t{2}), World::lit("a")}), "none"},
      {unpacked({World::lit(int64_t{2})}, ts, {World::lit(int64_t{3})}),
       same_as(IntTuple::unpacked_raw({Int::literal(2)}, ts, {Int::literal(3)}))},
      {ts, "none"},
      {t, same_as(IntTuple::unpacked_raw({}, t, {}))},
      {unpacked({World::lit(int64_t{2})}, World::tuple_of(w.int_()), {}),
       same_as(IntTuple::unpacked_raw({Int::literal(2)}, shape_ops::gradual_shape_middle(), {}))},
      {unpacked({World::lit(int64_t{2})},
                World::tuple({World::lit(int64_t{3}), World::lit(int64_t{4})}), {}),
       same_as(IntTuple::concrete({Int::literal(2), Int::literal(3), Int::literal(4)}))},
      {unpacked({World::lit(int64_t{2})}, n_dim, {}), "none"},
  };
  for (const auto &[carrier, want] : cases)
    EXPECT_EQ(shown(carrier), want) << display_string(carrier);
}

// Building a shape from a prefix, a middle and a suffix keeps it in normal form: shape and
// fixed tuple middles are spliced in, open runs stay as the middle, and a middle that cannot
// stand for a run of dimensions loses the whole shape.
TEST_F(ShapeOpsTest, ShapesFromPartsAreInNormalForm) {
  Type ts = w.tparam("Ts", QuantifiedKind::TypeVarTuple).to_type();
  Type t = w.tparam("T", QuantifiedKind::TypeVar).to_type();
  Quantified dim_var = w.tparam("D", QuantifiedKind::TypeVar);
  // The bound alone sets this variable apart from t, which has the same kind: t may stand for a
  // run and stays the middle, while this one stands for a single dimension.
  dim_var.restriction = Restriction::bound(Int::gradual().to_type());
  const Type gradual_middle = shape_ops::gradual_shape_middle();
  // Twenty digits, beyond the 64-bit range, so the literal type exists but has no literal
  // dimension.
  const Type big = Lit::int_(LitInt::from_ast("99999999999999999999")).to_explicit_type();
  auto dims = [](std::vector<int64_t> ns) {
    std::vector<Int> out;
    for (int64_t x : ns) out.push_back(Int::literal(x));
    return out;
  };
  struct Case {
    std::string what;
    std::vector<Int> prefix;
    Type middle;
    std::vector<Int> suffix;
    IntTuple want;
  };
  // When shapes nest, outer prefixes go to the left and inner suffixes come first: 1, 2, 3, then
  // Ts, then 4, 5, 6. A middle that cannot be a run discards the known 2 and 3 around it as well,
  // whereas Any keeps them and opens just the middle. An open run with nothing around it collapses
  // to the gradual shape, so that shape has one normal form.
  const Case cases[] = {
      {"a concrete shape middle is spliced in", dims({2}),
       IntTuple::concrete(dims({3, 4})).to_type(), dims({5}),
       IntTuple::concrete(dims({2, 3, 4, 5}))},
      {"nested unpacked shapes flatten through every level", dims({1}),
       IntTuple::unpacked_raw(dims({2}), IntTuple::unpacked_raw(dims({3}), ts, dims({4})).to_type(),
                              dims({5}))
           .to_type(),
       dims({6}), IntTuple::unpacked_raw(dims({1, 2, 3}), ts, dims({4, 5, 6}))},
      {"the gradual middle alone", {}, gradual_middle, {}, IntTuple::gradual()},
      {"an unbounded tuple of int alone", {}, World::tuple_of(w.int_()), {}, IntTuple::gradual()},
      {"an unbounded tuple of Any alone",
       {},
       World::tuple_of(Type::any_implicit()),
       {},
       IntTuple::gradual()},
      {"an unbounded tuple of int after a prefix",
       dims({2}),
       World::tuple_of(w.int_()),
       {},
       IntTuple::unpacked_raw(dims({2}), gradual_middle, {})},
      {"a dimension variable loses the shape", dims({2}), dim_var.to_type(), dims({3}),
       IntTuple::gradual()},
      {"an integer variable loses the shape", dims({2}),
       w.tparam("N2", QuantifiedKind::IntVar).to_type(), dims({3}), IntTuple::gradual()},
      {"a parameter specification loses the shape",
       dims({2}),
       w.tparam("P", QuantifiedKind::ParamSpec).to_type(),
       {},
       IntTuple::gradual()},
      {"a class instance loses the shape", dims({2}), w.int_(), {}, IntTuple::gradual()},
      {"Any keeps the prefix and suffix", dims({2}), Type::any_implicit(), dims({3}),
       IntTuple::unpacked_raw(dims({2}), gradual_middle, dims({3}))},
      {"a type variable stays the middle",
       {},
       t,
       dims({3}),
       IntTuple::unpacked_raw({}, t, dims({3}))},
      {"a run of one integer variable stays the middle",
       dims({2}),
       World::tuple_of(Int(n.i).to_type()),
       {},
       IntTuple::unpacked_raw(dims({2}), World::tuple_of(Int(n.i).to_type()), {})},
      {"a run of what is no dimension is open",
       dims({2}),
       World::tuple_of(World::lit("a")),
       {},
       IntTuple::unpacked_raw(dims({2}), gradual_middle, {})},
      {"a literal beyond 64 bits is the gradual dimension",
       {},
       World::tuple({big, World::lit(int64_t{3})}),
       {},
       IntTuple::concrete({Int::gradual(), Int::literal(3)})},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(shape_ops::unpacked(c.prefix, c.middle, c.suffix), c.want) << c.what;
  }
  // Read alone, the oversized literal gives no dimension. Inside a spliced tuple, as in the last
  // case above, it turns gradual instead, which keeps the number of dimensions.
  EXPECT_EQ(shape_ops::carrier_element_to_dim(big), std::nullopt);
  EXPECT_EQ(display_string(shape_ops::unpacked(dims({2}), World::tuple_of(w.int_()), {})),
            "2, *tuple[int, ...]");
  // The empty shape has exactly zero dimensions and must not print like the gradual one, whose
  // number of dimensions is unknown.
  EXPECT_EQ(display_string(IntTuple::concrete({})), "()");
  EXPECT_EQ(display_string(IntTuple::gradual()), "*IntTuple");
}

// Materializing a shape replaces its open parts: a shapeless shape becomes a run of the
// placeholder, and only plain gradual dimensions (not ones inside arithmetic) are replaced.
TEST_F(ShapeOpsTest, MaterializingAndOrderingShapes) {
  IntTuple shapeless = IntTuple::gradual();
  shapeless.materialize();
  EXPECT_EQ(shapeless, IntTuple::unpacked_raw({}, Type::materialization(), {}));
  // The third dimension adds N to a gradual leaf; it is expected back unchanged, while the bare
  // gradual dimension in front is replaced.
  IntTuple dims = IntTuple::concrete({Int::gradual(), Int::literal(3), (D{Int::gradual()} + n).i});
  dims.materialize();
  EXPECT_EQ(dims, IntTuple::concrete({Int::symbolic(Type::materialization()), Int::literal(3),
                                      (D{Int::gradual()} + n).i}));
  // The variants order shapes before their dimensions do.
  const IntTuple concrete = IntTuple::concrete({Int::literal(9), Int::literal(9)});
  // Built raw on purpose: shape_ops::unpacked would normalize a lone gradual middle to the gradual
  // shape, and the comparison below would lose its third variant.
  const IntTuple unpacked = IntTuple::unpacked_raw({}, shape_ops::gradual_shape_middle(), {});
  EXPECT_LT(compare(concrete, IntTuple::gradual()), 0);
  EXPECT_LT(compare(IntTuple::gradual(), unpacked), 0);
  EXPECT_LT(compare(concrete, unpacked), 0);
}

TEST_F(ShapeOpsTest, ShapesWrittenAsTuples) {
  const IntTuple two_three = IntTuple::concrete({Int::literal(2), Int::literal(3)});
  // The two conversions differ in their elements: the carrier holds integer literal types, and
  // to_tuple_type holds dimension types.
  EXPECT_EQ(shape_ops::shape_to_tuple_carrier(two_three),
            World::tuple({World::lit(int64_t{2}), World::lit(int64_t{3})}));
  EXPECT_EQ(shape_ops::to_tuple_type(two_three),
            World::tuple({Int::literal(2).to_type(), Int::literal(3).to_type()}));
  // A shape of unknown length is written as an unbounded tuple of Any and has to read back as the
  // gradual shape, so the trip through a carrier loses nothing here.
  const Type gradual = shape_ops::shape_to_tuple_carrier(IntTuple::gradual());
  EXPECT_EQ(gradual, World::tuple_of(Type::any_implicit()));
  std::optional<IntTuple> back = shape_ops::tuple_carrier_to_shape(gradual);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->kind(), IntTuple::Kind::Gradual);
  // A union without members must be refused, although a check that every member qualifies would
  // hold trivially for it. The empty tuple below is accepted, being the shape with no dimensions.
  EXPECT_FALSE(
      shape_ops::is_int_tuples_type(Type::make<TypeKind::Union>(Union(std::vector<Type>{}))));
  EXPECT_TRUE(shape_ops::is_int_tuples_type(World::tuple({})));
}

} // namespace
} // namespace torvane
