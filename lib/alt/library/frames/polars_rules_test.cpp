/*
 * Pins the expected results of the frame rules with small tables and single assertions: dtype
 * supertypes, schema matching, expression operators, reductions, null filling, column-list edits
 * and integer literals. Results are mostly turned into text by `sc`, `show` and `display_string`
 * and compared as strings, so a change in the display format fails these tests just as a change in
 * a rule does. The tests share no state and can run in any order.
 */
#include "lib/alt/library/frames/polars_rules.h"

#include <gtest/gtest.h>

namespace torvane::alt {
namespace {

using S = PolarsScalarDType;

PolarsDType sc(S s) { return PolarsDType::scalar(s); }

// An absent dtype prints as `none`, so a table row can expect "no result" with the same string
// comparison as a real dtype.
std::string show(const std::optional<PolarsDType> &d) {
  return d ? display_string(*d) : std::string("none");
}

// Dtypes print bare while integer literals get an `int ` prefix, so an expectation also proves
// which kind of value came back: `Int8` is a column dtype, `int -5` is still a literal. A float
// literal prints only `float`, as that kind is built without a value.
std::string show(const std::optional<ExprValue> &v) {
  if (!v) return "none";
  switch (v->kind()) {
  case ExprValue::Kind::Dtype:
    return display_string(v->dtype_value());
  case ExprValue::Kind::IntLiteral:
    // The cast selects a `std::to_string` overload, since `PolarsInt` is wider than 64 bits. A
    // literal outside the `int64_t` range would not print its true value, so expectations that go
    // through here need small numbers.
    return "int " + std::to_string(static_cast<int64_t>(v->int_value()));
  case ExprValue::Kind::FloatLiteral:
    return "float";
  }
  return "?";
}

TEST(PolarsDTypeTest, Supertypes) {
  struct Case {
    PolarsDType a, b;
    std::string want;
  };
  std::vector<size_t> two_three{2, 3};
  // Mixed signedness widens to a signed type that holds both: Int8 with UInt8 gives Int16, as 255
  // and -128 both fit. Int64 with UInt64 goes to Float64, although Int128 exists. Float32 survives
  // beside Int16 but not beside Int32, whose values can need more than its 24 bits of precision.
  // Lists, arrays and structs combine by their inner dtypes. An unknown array shape wins over a
  // known one, while two different known shapes, or struct fields in another order, give no
  // supertype.
  std::vector<Case> cases = {
      {sc(S::Int64), sc(S::UInt64), "Float64"},
      {sc(S::Int128), sc(S::UInt64), "Int128"},
      {sc(S::Int8), sc(S::UInt128), "Int128"},
      {sc(S::Int8), sc(S::UInt8), "Int16"},
      {sc(S::Int32), sc(S::UInt32), "Int64"},
      {sc(S::UInt8), sc(S::UInt32), "UInt32"},
      {sc(S::Float32), sc(S::Int16), "Float32"},
      {sc(S::Float32), sc(S::Int32), "Float64"},
      {sc(S::Float32), sc(S::UInt128), "Float64"},
      {sc(S::Boolean), sc(S::Int8), "Int8"},
      {sc(S::Boolean), sc(S::String), "none"},
      {sc(S::Null), sc(S::Date), "Date"},
      {sc(S::Date), sc(S::Datetime), "none"},
      {PolarsDType::list(sc(S::Int8)), PolarsDType::list(sc(S::UInt8)), "List(Int16)"},
      {PolarsDType::list(sc(S::Int8)), sc(S::Int8), "none"},
      {PolarsDType::array(sc(S::Int32), two_three), PolarsDType::array(sc(S::Int64), std::nullopt),
       "Array(Int64, shape=?)"},
      {PolarsDType::array(sc(S::Int32), two_three),
       PolarsDType::array(sc(S::Int32), std::vector<size_t>{3, 2}), "none"},
      {PolarsDType::struct_({{"a", sc(S::Int8)}, {"b", sc(S::Int8)}}),
       PolarsDType::struct_({{"b", sc(S::Int8)}, {"a", sc(S::Int8)}}), "none"},
      {PolarsDType::struct_({{"a", sc(S::Int8)}}), PolarsDType::struct_({{"a", sc(S::UInt8)}}),
       "Struct({'a': Int16})"},
      {PolarsDType::unknown(), sc(S::Null), "Unknown"},
  };
  // Each pair is tried in both orders, so a row also checks that the rule is symmetric. The
  // message names the operands in the order that failed.
  for (const Case &c : cases) {
    EXPECT_EQ(show(PolarsDType::supertype(c.a, c.b)), c.want)
        << display_string(c.a) << " with " << display_string(c.b);
    EXPECT_EQ(show(PolarsDType::supertype(c.b, c.a)), c.want)
        << display_string(c.b) << " with " << display_string(c.a);
  }
  // A shape of one dimension prints as a Python one-element tuple, with the trailing comma.
  EXPECT_EQ(display_string(PolarsDType::array(sc(S::Int8), std::vector<size_t>{4})),
            "Array(Int8, shape=(4,))");
}

// The wanted frame is Polars in every row; completeness, columns and the kind of the frame at hand
// vary. A partial want accepts extra columns and any order, but still needs an equal dtype: Int32
// does not satisfy Int64.
TEST(PolarsDTypeTest, SchemaSatisfaction) {
  auto col = [](std::string n, S s) { return std::make_pair(std::move(n), sc(s)); };
  std::vector<std::pair<std::string, PolarsDType>> ba = {col("b", S::String), col("a", S::Int64)};
  std::vector<std::pair<std::string, PolarsDType>> a64 = {col("a", S::Int64)};
  std::vector<std::pair<std::string, PolarsDType>> a32 = {col("a", S::Int32)};
  std::vector<std::pair<std::string, PolarsDType>> ab = {col("a", S::Int64), col("b", S::String)};
  struct Case {
    const char *what;
    std::vector<std::pair<std::string, PolarsDType>> got;
    SchemaCompleteness got_c;
    DataFrameKind got_k;
    std::vector<std::pair<std::string, PolarsDType>> want;
    SchemaCompleteness want_c;
    bool ok;
  };
  using C = SchemaCompleteness;
  using K = DataFrameKind;
  // A complete want needs the same columns in the same order from a frame that is itself complete.
  // The row `complete by a partial` has identical columns and still fails, because a partial
  // schema may have columns it does not list. An empty partial want is met by an empty frame.
  std::vector<Case> cases = {
      {"partial met anywhere", ba, C::Complete, K::Polars, a64, C::Partial, true},
      {"partial with another dtype", a32, C::Complete, K::Polars, a64, C::Partial, false},
      {"other library", ba, C::Complete, K::Narwhals, a64, C::Partial, false},
      {"complete by a partial", ab, C::Partial, K::Polars, ab, C::Complete, false},
      {"complete in another order", ba, C::Complete, K::Polars, ab, C::Complete, false},
      {"complete", ab, C::Complete, K::Polars, ab, C::Complete, true},
      {"empty partial", {}, C::Complete, K::Polars, {}, C::Partial, true},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(satisfies_columns(c.got, c.got_c, c.got_k, c.want, c.want_c, K::Polars), c.ok)
        << c.what;
  }
}

// Sum and product widen small integers, so Int16 sums to Int64 and Int8 multiplies to Int64, while
// a UInt64 product keeps its dtype. Summing booleans counts them as UInt32. A statistic keeps
// Float32, turns Int8 into Float64 and has no result for strings. Count ignores what the column
// holds, hence UInt32 even for String.
TEST(PolarsExprTest, Reductions) {
  EXPECT_EQ(show(reducer_output_dtype(Reducer::Sum, sc(S::Int16))), "Int64");
  EXPECT_EQ(show(reducer_output_dtype(Reducer::Sum, sc(S::Boolean))), "UInt32");
  EXPECT_EQ(show(reducer_output_dtype(Reducer::Sum, sc(S::Int128))), "none");
  EXPECT_EQ(show(reducer_output_dtype(Reducer::Statistic, sc(S::Float32))), "Float32");
  EXPECT_EQ(show(reducer_output_dtype(Reducer::Statistic, sc(S::Int8))), "Float64");
  EXPECT_EQ(show(reducer_output_dtype(Reducer::Statistic, sc(S::String))), "none");
  EXPECT_EQ(show(reducer_output_dtype(Reducer::Count, sc(S::String))), "UInt32");
  EXPECT_EQ(show(reducer_output_dtype(Reducer::Product, sc(S::UInt64))), "UInt64");
  EXPECT_EQ(show(reducer_output_dtype(Reducer::Product, sc(S::Int8))), "Int64");
}

TEST(PolarsExprTest, Operators) {
  using O = py::Operator;
  ExprValue i8 = ExprValue::dtype(sc(S::Int8));
  ExprValue i16 = ExprValue::dtype(sc(S::Int16));
  ExprValue f32 = ExprValue::dtype(sc(S::Float32));
  ExprValue str = ExprValue::dtype(sc(S::String));
  ExprValue one = ExprValue::int_literal(1);
  // An integer literal adapts to the column when it fits: 1 leaves Int8 alone. The next line has
  // 300, above the Int8 maximum of 127, and expects no result instead of a wider dtype.
  EXPECT_EQ(show(combine_binop(O::Add, i8, one)), "Int8");
  EXPECT_EQ(show(combine_binop(O::Add, i8, ExprValue::int_literal(300))), "none");
  EXPECT_EQ(show(combine_binop(O::Add, i8, ExprValue::float_literal())), "Float64");
  // True division yields a float even for two integer operands, whereas the Int16 power further
  // down keeps its integer dtype.
  EXPECT_EQ(show(combine_binop(O::Div, i8, ExprValue::int_literal(2))), "Float64");
  EXPECT_EQ(
      show(combine_binop(O::Add, ExprValue::dtype(sc(S::Int64)), ExprValue::dtype(sc(S::UInt64)))),
      "Float64");
  EXPECT_EQ(show(combine_binop(O::Add, i8, str)), "none");
  // With the literal on the left, the column operand still decides the dtype, so `2 ** Float32`
  // stays Float32.
  EXPECT_EQ(show(combine_binop(O::Pow, ExprValue::int_literal(2), f32)), "Float32");
  EXPECT_EQ(show(combine_binop(O::Pow, i16, ExprValue::int_literal(2))), "Int16");
  EXPECT_EQ(show(combine_binop(O::LShift, i8, one)), "none");
  EXPECT_EQ(show(combine_binop(O::BitAnd, ExprValue::dtype(sc(S::Boolean)),
                               ExprValue::dtype(sc(S::Boolean)))),
            "Boolean");
  EXPECT_EQ(show(comparison_value(i8, ExprValue::int_literal(2))), "Boolean");
  EXPECT_EQ(show(comparison_value(str, str)), "Boolean");
  // Comparisons give Boolean only when the operands are comparable; String against Int64 has no
  // result, while Int8 against a literal does.
  EXPECT_EQ(show(comparison_value(str, ExprValue::dtype(sc(S::Int64)))), "none");
  // Negating a literal keeps it a literal with its value, so a later operator can still test
  // whether it fits a column. Negating an unsigned column has no result.
  EXPECT_EQ(show(unary_value(py::UnaryOp::USub, ExprValue::int_literal(5))), "int -5");
  EXPECT_EQ(show(unary_value(py::UnaryOp::USub, ExprValue::dtype(sc(S::UInt8)))), "none");
  // `~` is the element-wise negation of a Boolean column. Python's `not` asks for one truth value
  // of the whole expression, so it has no column result.
  EXPECT_EQ(show(unary_value(py::UnaryOp::Invert, ExprValue::dtype(sc(S::Boolean)))), "Boolean");
  EXPECT_EQ(show(unary_value(py::UnaryOp::Not, ExprValue::dtype(sc(S::Boolean)))), "none");
  // The library decides the dtype of a bare literal: 5 becomes Int32 in Polars but Unknown in
  // Narwhals.
  EXPECT_EQ(display_string(ExprValue::int_literal(5).column_dtype(DataFrameKind::Polars)), "Int32");
  EXPECT_EQ(display_string(ExprValue::int_literal(5).column_dtype(DataFrameKind::Narwhals)),
            "Unknown");
  // The cast comes before the shift because shifting a plain `int` by 40 would exceed its width.
  // 2^40 is beyond Int32, and here Narwhals too gives a definite Int64.
  PolarsInt big = static_cast<PolarsInt>(1) << 40;
  EXPECT_EQ(display_string(ExprValue::int_literal(big).column_dtype(DataFrameKind::Narwhals)),
            "Int64");
}

// Multiple wins over everything it meets here, since one operand with several outputs settles the
// matter. Undetermined wins over Single, so Single comes out only when both sides are Single.
TEST(PolarsExprTest, OutputCounts) {
  using C = OutputCount;
  EXPECT_EQ(combine(C::Multiple, C::Undetermined), C::Multiple);
  EXPECT_EQ(combine(C::Single, C::Undetermined), C::Undetermined);
  EXPECT_EQ(combine(C::Single, C::Single), C::Single);
}

TEST(PolarsColumnsTest, FillNull) {
  using K = FillNullValue::Kind;
  // `fill_null_column` returns a name and dtype pair; only the dtype is compared.
  auto fill = [](S column, FillNullValue v) {
    return display_string(fill_null_column(v, {"c", sc(column)}).second);
  };
  PolarsInt two63 = static_cast<PolarsInt>(1) << 63;
  PolarsInt two64 = static_cast<PolarsInt>(1) << 64;
  // A literal that fits leaves the column alone; otherwise the column grows just enough. For Int8,
  // 300 and -1000 need Int16, and 2^31 + 1 is one step past what Int32 could hold as 2^31 - 1 plus
  // two, so it needs Int64.
  EXPECT_EQ(fill(S::Int8, FillNullValue::literal_int(5)), "Int8");
  EXPECT_EQ(fill(S::Int8, FillNullValue::literal_int(300)), "Int16");
  EXPECT_EQ(fill(S::Int8, FillNullValue::literal_int(-1000)), "Int16");
  EXPECT_EQ(fill(S::Int8, FillNullValue::literal_int((static_cast<PolarsInt>(1) << 31) + 1)),
            "Int64");
  EXPECT_EQ(fill(S::Int8, FillNullValue::of(K::FloatType)), "Float64");
  // Only the type `int` is known here, not the value, so whether Int8 would have to grow cannot be
  // decided and the result is Unknown. A float type does settle it, as Float64.
  EXPECT_EQ(fill(S::Int8, FillNullValue::of(K::IntType)), "Unknown");
  EXPECT_EQ(fill(S::Int8, FillNullValue::of(K::OtherType)), "Int8");
  EXPECT_EQ(fill(S::UInt8, FillNullValue::literal_int(300)), "UInt16");
  // A negative literal moves an unsigned column to a signed dtype: UInt8 to Int16 and UInt32 to
  // Int64. UInt64 also becomes Int64, not the Float64 that the supertype of the two would be.
  EXPECT_EQ(fill(S::UInt8, FillNullValue::literal_int(-1)), "Int16");
  EXPECT_EQ(fill(S::UInt64, FillNullValue::literal_int(-1)), "Int64");
  EXPECT_EQ(fill(S::UInt32, FillNullValue::literal_int(-1)), "Int64");
  EXPECT_EQ(fill(S::String, FillNullValue::literal_int(-1)), "String");
  // 2^63 is one above the Int64 maximum but within UInt64, and the pair lands on Float64. 2^64
  // exceeds UInt64 as well, and then the column keeps its dtype.
  EXPECT_EQ(fill(S::Int64, FillNullValue::literal_int(two63)), "Float64");
  EXPECT_EQ(fill(S::Int64, FillNullValue::literal_int(two64)), "Int64");
}

TEST(PolarsColumnsTest, ColumnLists) {
  ColumnList cols = {
      {"a", sc(S::Int8)}, {"b", sc(S::Int8)}, {"a", sc(S::Int8)}, {"b", sc(S::Int8)}};
  const auto *dup = first_duplicate_column(cols);
  ASSERT_NE(dup, nullptr);
  // Compares addresses, not names: the result points into the list at the first entry that repeats
  // an earlier one. That is the second `a` at index 2, found before the second `b` at index 3.
  EXPECT_EQ(dup, &cols[2]);
  ColumnList abc = {{"a", sc(S::Int8)}, {"b", sc(S::Int8)}, {"c", sc(S::Int8)}};
  // `zz` names no column and is ignored, as it is in the rename below. The columns that remain
  // keep their order.
  ColumnList dropped = drop_columns(abc, {"b", "zz"});
  // An ASSERT stops the test here if the size is wrong, so the indexing below cannot run past the
  // end.
  ASSERT_EQ(dropped.size(), 2u);
  EXPECT_EQ(dropped[0].first, "a");
  EXPECT_EQ(dropped[1].first, "c");
  ColumnList renamed =
      rename_columns({{"a", sc(S::Int8)}, {"b", sc(S::Int8)}}, {{"a", "x"}, {"zz", "y"}});
  EXPECT_EQ(renamed[0].first, "x");
  EXPECT_EQ(renamed[1].first, "b");
}

TEST(PolarsExprTest, IntLiterals) {
  EXPECT_EQ(polars_int_from_lit(LitInt(-5)), std::optional<PolarsInt>(-5));
  // Without a column to adapt to, the magnitude picks the dtype: 2^40 fits Int64, while 2^70 needs
  // Int128.
  EXPECT_EQ(default_int_dtype(static_cast<PolarsInt>(1) << 40), S::Int64);
  EXPECT_EQ(default_int_dtype(static_cast<PolarsInt>(1) << 70), S::Int128);
  // 2^64 - 1 is the largest UInt64, so this is the upper edge of the range; -1 lies just below the
  // lower edge of 0.
  EXPECT_TRUE(int_dtype_holds(S::UInt64, (static_cast<PolarsInt>(1) << 64) - 1));
  EXPECT_FALSE(int_dtype_holds(S::UInt64, -1));
}

} // namespace
} // namespace torvane::alt
