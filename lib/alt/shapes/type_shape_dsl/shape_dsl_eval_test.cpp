// The type-shape evaluator: slices of shapes, the values argument types denote, the
// normalization of value arguments and the indexing of shapes. Programs run through calls
// written in return annotations, as users see them, are in test/corpus/shape_dsl/.

#include "lib/alt/shapes/type_shape_dsl/type_level_dsl_eval.h"
#include "lib/alt/testing/test_modules.h"
#include "lib/solver/shapes/shape_ops.h"
#include "types/literal.h"
#include "types/tuple.h"
#include "types/type_ops.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <variant>
#include <vector>

namespace torvane::alt {
namespace dsl_eval_test {

using ::testing::HasSubstr;

Int lit(int64_t n) { return Int::literal(n); }

IntTuple shape(std::vector<int64_t> dims) {
  std::vector<Int> out;
  for (int64_t d : dims) out.push_back(lit(d));
  return IntTuple::concrete(std::move(out));
}

std::string shown(const std::optional<IntTuple> &s) {
  return s ? "[" + display_string(*s) + "]" : "none";
}

TEST(ShapeDslEvalTest, SlicesFollowPythonOnConcreteShapes) {
  struct Case {
    std::optional<int64_t> start, stop;
    std::string want;
  };
  const IntTuple x = shape({2, 3, 4});
  for (const Case &c : std::vector<Case>{
           {1, std::nullopt, "[3, 4]"},
           {-1, std::nullopt, "[4]"},
           {std::nullopt, -1, "[2, 3]"},
           {-10, 10, "[2, 3, 4]"},
           {3, 1, "[()]"},
           {std::nullopt, 0, "[()]"},
       }) {
    EXPECT_EQ(shown(evaluate_int_tuple_slice(x, c.start, c.stop)), c.want)
        << c.start.value_or(99) << ":" << c.stop.value_or(99);
  }
}

TEST(ShapeDslEvalTest, SlicesOfUnpackedShapesStayOutOfTheMiddle) {
  // (2, 3, *IntTuple, 5)
  const IntTuple x =
      IntTuple::unpacked_raw({lit(2), lit(3)}, IntTuple::gradual().to_type(), {lit(5)});
  EXPECT_EQ(shown(evaluate_int_tuple_slice(x, -1, std::nullopt)), "[5]");
  EXPECT_EQ(shown(evaluate_int_tuple_slice(x, 0, 2)), "[2, 3]");
  EXPECT_EQ(shown(evaluate_int_tuple_slice(x, -2, std::nullopt)), "none");
  EXPECT_EQ(shown(evaluate_int_tuple_slice(x, 3, std::nullopt)), "none");
  const std::string from_one = shown(evaluate_int_tuple_slice(x, 1, std::nullopt));
  EXPECT_THAT(from_one, HasSubstr("3, "));
  EXPECT_THAT(from_one, HasSubstr(", 5]"));
  // An empty slice needs no knowledge of the shape.
  EXPECT_EQ(shown(evaluate_int_tuple_slice(IntTuple::gradual(), 3, 1)), "[()]");
  EXPECT_EQ(shown(evaluate_int_tuple_slice(IntTuple::gradual(), 1, std::nullopt)), "none");
}

TypeShapeDslInputDomain value(TypeShapeDslDomain d) {
  TypeShapeDslInputDomain out;
  out.value = d;
  return out;
}

TEST(ShapeDslEvalTest, ArgumentsOfShapeListsAgreeOrBecomeUncertain) {
  const TypeShapeDslInputDomain tuples = value(TypeShapeDslDomain::IntTuples);
  Type a = shape({2}).to_type();
  Type b = shape({3}).to_type();
  DslValue known = dsl_value_from_type(Tuple::concrete({a, b}).to_type(), tuples);
  ASSERT_TRUE(known.is(DslValue::Kind::IntTuples));
  EXPECT_FALSE(known.uncertain);
  EXPECT_EQ(known.shapes.size(), 2u);

  // A prefix shape equal to the unbounded middle's member keeps that member.
  Type same = Tuple::unpacked_raw({a}, unbounded_tuple(a), {}).to_type();
  DslValue kept = dsl_value_from_type(same, tuples);
  ASSERT_TRUE(kept.is(DslValue::Kind::IntTuples));
  EXPECT_TRUE(kept.uncertain);
  EXPECT_EQ(*kept.shape, shape({2}));
  // A different one leaves only the shapeless member.
  Type mixed = Tuple::unpacked_raw({b}, unbounded_tuple(a), {}).to_type();
  DslValue open = dsl_value_from_type(mixed, tuples);
  ASSERT_TRUE(open.is(DslValue::Kind::IntTuples));
  EXPECT_TRUE(open.uncertain);
  EXPECT_TRUE(open.shape->is_shapeless());

  EXPECT_TRUE(dsl_value_from_type(Type::none(), tuples).is(DslValue::Kind::Unknown));
  EXPECT_TRUE(dsl_value_from_type(Type::none(), value(TypeShapeDslDomain::IntTuple))
                  .is(DslValue::Kind::Unknown));
}

TEST(ShapeDslEvalTest, DimensionArgumentsAreCanonical) {
  Type sum = Int::binary(Int::Kind::Add, lit(2), lit(3)).to_type();
  DslValue v = dsl_value_from_type(sum, value(TypeShapeDslDomain::Int));
  ASSERT_TRUE(v.is(DslValue::Kind::Dimension));
  EXPECT_EQ(*v.dim, lit(5));

  TypeShapeDslInputDomain optional;
  optional.kind = TypeShapeDslInputDomain::Kind::OptionalInt;
  EXPECT_TRUE(dsl_value_from_type(Type::none(), optional).is(DslValue::Kind::FlagNone));
}

TEST(ShapeDslEvalTest, UnionArgumentsCollapseWhenTheirMembersNormalizeAlike) {
  Type a = Int::binary(Int::Kind::Add, lit(1), lit(1)).to_type();
  Type b = lit(2).to_type();
  Type u = Type::make<TypeKind::Union>(std::vector<Type>{a, b});
  normalize_value_argument(u, TypeShapeDslDomain::Int);
  EXPECT_FALSE(u.is(TypeKind::Union));
  EXPECT_EQ(u, b);
}

TEST(ShapeDslEvalTest, UnsolvedPartsOfArgumentsNormalizeInTheirOwnDomain) {
  const Type unsolved = Type::var(Var{Unique(7)});

  // An unsolved dimension inside a dimension is any integer before the whole is canonical.
  Type plus_one = Int::binary(Int::Kind::Add, Int::symbolic(unsolved), lit(1)).to_type();
  normalize_value_argument(plus_one, TypeShapeDslDomain::Int);
  EXPECT_EQ(plus_one, *shape_ops::canonicalize_checked(
                          Int::binary(Int::Kind::Add, Int::gradual(), lit(1)).to_type()));

  // A shape whose middle is still unsolved keeps its listed dimensions around a shapeless
  // middle; with nothing listed it is the shapeless shape itself.
  Type open = IntTuple::unpacked_raw({lit(2)}, unsolved, {lit(5)}).to_type();
  normalize_value_argument(open, TypeShapeDslDomain::IntTuple);
  EXPECT_EQ(open,
            IntTuple::unpacked_raw({lit(2)}, IntTuple::gradual().to_type(), {lit(5)}).to_type());
  Type bare = IntTuple::unpacked_raw({}, unsolved, {}).to_type();
  normalize_value_argument(bare, TypeShapeDslDomain::IntTuple);
  EXPECT_EQ(bare, IntTuple::gradual().to_type());

  // In a list of shapes the middle is a list of shapes: its element is a shape to normalize,
  // and an unsolved middle is any number of shapes of any rank.
  const Type sum_shape =
      IntTuple::concrete({Int::binary(Int::Kind::Add, lit(2), lit(2))}).to_type();
  const Type four_shape = IntTuple::concrete({lit(4)}).to_type();
  Type listed = Tuple::unpacked_raw({sum_shape}, unbounded_tuple(sum_shape), {sum_shape}).to_type();
  normalize_value_argument(listed, TypeShapeDslDomain::IntTuples);
  EXPECT_EQ(listed,
            Tuple::unpacked({four_shape}, unbounded_tuple(four_shape), {four_shape}).to_type());
  Type unknown = Tuple::unpacked_raw({sum_shape}, unsolved, {}).to_type();
  normalize_value_argument(unknown, TypeShapeDslDomain::IntTuples);
  EXPECT_EQ(
      unknown,
      Tuple::unpacked({four_shape}, unbounded_tuple(IntTuple::gradual().to_type()), {}).to_type());
}

TEST(ShapeDslEvalTest, NamedIntsArgumentsBecomeAxisLengths) {
  TypeShapeDslInputDomain named;
  named.kind = TypeShapeDslInputDomain::Kind::NamedInts;
  Type t = Type::make<TypeKind::NamedInts>(NamedInts(
      {NamedInt{Name("h"), lit(2), true}, NamedInt{Name("w"), Int::gradual(), false}}, true));
  DslValue v = dsl_value_from_type(t, named);
  ASSERT_TRUE(v.is(DslValue::Kind::NamedInts));
  ASSERT_EQ(v.lengths.lengths.size(), 1u);
  EXPECT_EQ(v.lengths.lengths.at("h"), lit(2));
  EXPECT_EQ(v.lengths.optional, std::set<std::string>{"w"});
  EXPECT_TRUE(v.lengths.open);
  // Anything else is not known.
  EXPECT_TRUE(dsl_value_from_type(Type::none(), named).is(DslValue::Kind::Unknown));
}

TEST(ShapeDslEvalTest, IndexShapeCallsIndexTheirShapeOrFallBack) {
  auto evaluate = [](Type shape_arg, Type index) {
    return evaluate_type_level_dsl_call(
        TypeLevelDslCall::index_shape(std::move(shape_arg), std::move(index)));
  };
  const Type int_index = Lit::int_(0).to_explicit_type();
  std::variant<Type, ShapeError> first = evaluate(shape({2, 3, 4}).to_type(), int_index);
  ASSERT_TRUE(std::holds_alternative<Type>(first));
  EXPECT_EQ(std::get<Type>(first), shape({3, 4}).to_type());
  // A scalar cannot be indexed: the error travels as a failed evaluation, not a plain message.
  std::variant<Type, ShapeError> scalar = evaluate(shape({}).to_type(), int_index);
  ASSERT_TRUE(std::holds_alternative<ShapeError>(scalar));
  EXPECT_NE(std::get<ShapeError>(scalar).kind(), ShapeError::Kind::Message);
  // What is not a shape gives the shapeless fallback.
  std::variant<Type, ShapeError> open = evaluate(Type::none(), int_index);
  ASSERT_TRUE(std::holds_alternative<Type>(open));
  EXPECT_EQ(std::get<Type>(open), IntTuple::gradual().to_type());
}

} // namespace dsl_eval_test
} // namespace torvane::alt
