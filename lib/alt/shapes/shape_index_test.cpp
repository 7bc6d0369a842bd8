// The pure shape operations: broadcasting, indexing of shapes by index operations and by
// index types, the slice arithmetic, and the mapping of type lambdas over tuples of shapes.

#include "lib/alt/shapes/map_int_tuples.h"
#include "lib/alt/shapes/shape_broadcast.h"
#include "lib/alt/shapes/shape_index.h"
#include "lib/alt/shapes/shape_reduce.h"
#include "lib/solver/shapes/shape_ops.h"
#include "types/tuple.h"
#include "types/type_ops.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace torvane::shapes {
namespace {

// Makes a known dimension from a plain number. In the comments of these tests, (3, 4) means
// `dims({lit(3), lit(4)})`.
Int lit(int64_t v) { return Int::literal(v); }

// The index becomes both ends of the text range inside the identity, so variables meant to differ
// within one test need different indices, such as 1 for N and 2 for M.
Quantified int_var(const char *name, uint32_t index) {
  QuantifiedIdentity id{ModuleName::from_str("shape_test"), AnchorIndex{TextRange{index, index}, 0},
                        QuantifiedOrigin::of(QuantifiedOrigin::Kind::Pep695)};
  return Quantified(std::move(id), Name(name), QuantifiedKind::IntVar);
}

Int sym(const char *name, uint32_t index) { return Int::symbolic(int_var(name, index).to_type()); }

IntTuple dims(std::vector<Int> d) { return IntTuple::concrete(std::move(d)); }

// On success the reference points into `r`. When `r` is a temporary it lives until the end of the
// full expression, so a test that needs the value later copies it into a local `IntTuple`.
template <class T> const T &ok(const ShapeResult<T> &r) {
  if (const auto *e = std::get_if<ShapeError>(&r)) {
    ADD_FAILURE() << "unexpected shape error: " << e->message_text();
    static const T *none = nullptr;
    return *none;
  }
  return std::get<T>(r);
}

// A success turns into the text "<no error>", so a test that expects a failure shows a readable
// mismatch when the operation succeeds instead.
template <class T> std::string err(const ShapeResult<T> &r) {
  const auto *e = std::get_if<ShapeError>(&r);
  return e ? e->message_text() : "<no error>";
}

// In the first case the last axes pair up, 1 with 4, and give 4. The 3 has no partner and is kept,
// so the result is (3, 4). A rank 0 shape adds nothing to the other one.
TEST(ShapeBroadcastTest, ConcreteShapesAlignAtTheRight) {
  EXPECT_EQ(ok(broadcast_shapes(dims({lit(3), lit(1)}), dims({lit(4)}))), dims({lit(3), lit(4)}));
  EXPECT_EQ(ok(broadcast_shapes(dims({}), dims({lit(2), lit(5)}))), dims({lit(2), lit(5)}));
  // Axes are matched from the right but positions are counted from the left: 3 agrees with 3 on
  // the last axis, then 2 meets 3 at position 0.
  EXPECT_EQ(err(broadcast_shapes(dims({lit(2), lit(3)}), dims({lit(3), lit(3)}))),
            "Cannot broadcast dimension Int[2] with dimension Int[3] at position 0");
  // The first failure met from the right.
  EXPECT_EQ(err(broadcast_shapes(dims({lit(5), lit(2)}), dims({lit(2), lit(3)}))),
            "Cannot broadcast dimension Int[2] with dimension Int[3] at position 1");
}

// Results come back in canonical form, so the expected symbolic dimension goes through
// `canonicalize_int_dim` before it is compared.
TEST(ShapeBroadcastTest, SymbolicAndGradualDimensions) {
  const Int n = sym("N", 1);
  const Int m = sym("M", 2);
  EXPECT_EQ(ok(broadcast_dim(n, n, 0)), shape_ops::canonicalize_int_dim(n));
  EXPECT_EQ(ok(broadcast_dim(n, lit(1), 0)), shape_ops::canonicalize_int_dim(n));
  EXPECT_EQ(ok(broadcast_dim(n, Int::gradual(), 0)), shape_ops::canonicalize_int_dim(n));
  // An unknown size broadcast with 5 can succeed only as 1 or 5, and both give 5. Broadcast with 1
  // it keeps its own size, so the next result stays gradual.
  EXPECT_EQ(ok(broadcast_dim(Int::gradual(), lit(5), 0)), lit(5));
  EXPECT_TRUE(ok(broadcast_dim(Int::gradual(), lit(1), 0)).is_gradual_leaf());
  // Two different variables are an error, not an unknown result, and so is a variable against a
  // literal other than 1.
  EXPECT_TRUE(is_error(broadcast_dim(n, m, 0)));
  EXPECT_TRUE(is_error(broadcast_dim(n, lit(3), 0)));
  // N + 1 - 1 is N.
  Int n_again = Int::binary(Int::Kind::Sub, Int::binary(Int::Kind::Add, n, lit(1)), lit(1));
  EXPECT_FALSE(is_error(broadcast_dim(n, n_again, 0)));
}

TEST(ShapeBroadcastTest, OpenRanks) {
  // This middle stands for an unknown run of axes. It behaves differently from the type parameter
  // `Ts` used further down, which leads to an error where this one gives an open result.
  const Type ts = shape_ops::gradual_shape_middle();
  const IntTuple open_3 = shape_ops::unpacked_from_parts({lit(4)}, ts, {lit(3)});
  // The concrete dimensions reach into the open middle: the prefix is dropped.
  IntTuple r = ok(broadcast_shapes(dims({lit(2), lit(3)}), open_3));
  // The two 3s pair up and the 2 falls somewhere in the middle. As the length of the middle is
  // unknown, the place of the 4 counted from the right is unknown too.
  EXPECT_EQ(r, shape_ops::unpacked_from_parts({}, ts, {lit(3)}));
  EXPECT_TRUE(ok(broadcast_shapes(IntTuple::gradual(), dims({lit(2)}))).is_shapeless());
  // Any shape with the shapeless one is shapeless.
  EXPECT_TRUE(ok(broadcast_shapes(open_3, IntTuple::gradual())).is_shapeless());
  // Two open shapes around the same middle broadcast their prefixes and suffixes.
  Quantified ts_param(QuantifiedIdentity{ModuleName::from_str("shape_test"),
                                         AnchorIndex{TextRange{9, 9}, 0},
                                         QuantifiedOrigin::of(QuantifiedOrigin::Kind::Pep695)},
                      Name("Ts"), QuantifiedKind::TypeVarTuple);
  const Type tsm = ts_param.to_type();
  // Both sides hold the same `Ts`, so the middles cancel out and the suffixes meet as 3 against 1,
  // which gives 3.
  EXPECT_EQ(ok(broadcast_shapes(shape_ops::unpacked_from_parts({}, tsm, {lit(3)}),
                                shape_ops::unpacked_from_parts({}, tsm, {lit(1)}))),
            shape_ops::unpacked_from_parts({}, tsm, {lit(3)}));
  // The 3s pair up, but the 2 reaches into `Ts`. The same overlap with the gradual middle above
  // was accepted.
  EXPECT_EQ(err(broadcast_shapes(dims({lit(2), lit(3)}),
                                 shape_ops::unpacked_from_parts({}, tsm, {lit(3)}))),
            "Cannot broadcast concrete dims with variadic shape: alignment is ambiguous");
  // The concrete shape fits inside the suffix (1, 4), so alignment is clear here and the ordinary
  // dimension error appears. Position 1 is the place of the 4 within that suffix.
  EXPECT_EQ(err(broadcast_shapes(dims({lit(3)}),
                                 shape_ops::unpacked_from_parts({}, tsm, {lit(1), lit(4)}))),
            "Cannot broadcast dimension Int[3] with dimension Int[4] at position 1");
  // Different middles leave only the aligned suffix after an open middle; equal middles
  // broadcast their prefixes too, position by position.
  Quantified us_param(QuantifiedIdentity{ModuleName::from_str("shape_test"),
                                         AnchorIndex{TextRange{12, 12}, 0},
                                         QuantifiedOrigin::of(QuantifiedOrigin::Kind::Pep695)},
                      Name("Us"), QuantifiedKind::TypeVarTuple);
  // The result keeps neither `Ts` nor `Us`: its middle is the gradual one, and the prefix 2 is
  // lost because nothing fixes its distance from the right.
  EXPECT_EQ(ok(broadcast_shapes(shape_ops::unpacked_from_parts({lit(2)}, tsm, {lit(3)}),
                                shape_ops::unpacked_from_parts({}, us_param.to_type(), {lit(3)}))),
            shape_ops::unpacked_from_parts({}, ts, {lit(3)}));
  EXPECT_EQ(err(broadcast_shapes(shape_ops::unpacked_from_parts({lit(2)}, tsm, {lit(3)}),
                                 shape_ops::unpacked_from_parts({lit(3)}, tsm, {lit(3)}))),
            "Cannot broadcast dimension Int[2] with dimension Int[3] at position 0");
}

// Without a list of operations, these functions act on the first axis and leave the later ones as
// they are.
TEST(ShapeIndexTest, IntegersSlicesAndTensors) {
  const IntTuple t = dims({lit(3), lit(4), lit(5)});
  EXPECT_EQ(ok(index_shape_int(t)), dims({lit(4), lit(5)}));
  EXPECT_EQ(err(index_shape_int(dims({}))), "Cannot index scalar tensor (rank 0)");
  // 1:3 takes 2 of the 3 rows. The step of 2 below visits rows 0 and 2, so it also gives 2.
  EXPECT_EQ(ok(index_shape_slice(t, lit(1), lit(3), std::nullopt)), dims({lit(2), lit(4), lit(5)}));
  EXPECT_EQ(ok(index_shape_slice(t, std::nullopt, std::nullopt, lit(2))),
            dims({lit(2), lit(4), lit(5)}));
  const std::vector<Int> idx = {lit(2), lit(7)};
  // The whole shape of the index array takes the place of the axis it consumes: (3, 4) loses its 3
  // and gains (2, 7) there, giving (2, 7, 4).
  EXPECT_EQ(ok(index_shape_tensor(dims({lit(3), lit(4)}), idx)), dims({lit(2), lit(7), lit(4)}));
  EXPECT_TRUE(ok(index_shape_int(IntTuple::gradual())).is_shapeless());
}

// `slice_length` builds a raw expression for a symbolic axis, so the first check canonicalizes it
// before comparing. Without that step N - (N - 3) would still have to be simplified to 3.
TEST(ShapeIndexTest, SliceArithmetic) {
  const Int n = sym("N", 1);
  // [-3:] on N is N - (N - 3) = 3.
  EXPECT_EQ(shape_ops::canonicalize_int_dim(slice_length(n, lit(-3), std::nullopt, std::nullopt)),
            lit(3));
  // A step rounds up: length 7 with step 2 visits 0, 2, 4 and 6, which is 4 elements. Steps of 0
  // and -1 give an unknown length, not an error.
  EXPECT_EQ(apply_step(lit(7), lit(2)), lit(4));
  EXPECT_TRUE(apply_step(lit(7), lit(0)).is_gradual_leaf());
  EXPECT_TRUE(apply_step(lit(7), lit(-1)).is_gradual_leaf());
  // An index that is not negative comes back unchanged, with no comparison against N. A negative
  // one such as -3 becomes N - 3.
  EXPECT_EQ(adjust_negative(lit(2), n), lit(2));
}

TEST(ShapeIndexTest, SliceOfKnownNumbersClampsLikeTheInterpreter) {
  // The two ends of the 64-bit range catch arithmetic that overflows: `kMin` has no positive
  // counterpart, and adding `kMax` to a small length goes out of range.
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  // One slice of an axis of length 3, with the length it must give. An empty optional is a bound
  // left out, which differs from a bound of 0: a stop of 0 would select nothing.
  struct Case {
    std::optional<int64_t> start, stop, step;
    int64_t length;
  };
  // Negative bounds count from the end, then both bounds are clamped to 0..3. So -1 becomes 2 and
  // leaves 1 element, 5 becomes 3 and leaves 0, and -10 becomes 0 and leaves 3. With 2:1 the stop
  // lies before the start, and the length is 0 rather than -1. A step of `kMax` still visits
  // element 0, so the length is 1; rounding up by first adding step - 1 to 3 would overflow.
  const Case cases[] = {
      {1, 3, std::nullopt, 2},
      {std::nullopt, std::nullopt, 2, 2},
      {-1, std::nullopt, std::nullopt, 1},
      {5, std::nullopt, std::nullopt, 0},
      {-10, std::nullopt, std::nullopt, 3},
      {2, 1, std::nullopt, 0},
      {kMax, std::nullopt, std::nullopt, 0},
      {kMin, std::nullopt, std::nullopt, 3},
      {-kMax, kMax, std::nullopt, 3},
      {std::nullopt, kMin, std::nullopt, 0},
      {std::nullopt, std::nullopt, kMax, 1},
  };
  auto opt = [](std::optional<int64_t> v) -> std::optional<Int> {
    if (!v) return std::nullopt;
    return lit(*v);
  };
  for (const Case &c : cases) {
    // The result is compared without canonicalizing, so known numbers must already come out as a
    // plain literal. In the failure text a missing bound prints as 0 and the step is not shown.
    EXPECT_EQ(slice_length(lit(3), opt(c.start), opt(c.stop), opt(c.step)), lit(c.length))
        << "start " << c.start.value_or(0) << " stop " << c.stop.value_or(0);
  }
  // A step that is not positive still leaves the length unknown.
  EXPECT_TRUE(slice_length(lit(3), std::nullopt, std::nullopt, lit(kMin)).is_gradual_leaf());
}

// The layouts depend on where the advanced indices stand relative to each other. Operations before
// the ellipsis are matched from the left of the shape, those after it from the right.
TEST(ShapeIndexTest, MultiIndexLayouts) {
  using Op = IndexOp;
  const IntTuple t = dims({lit(4), lit(5), lit(6)});
  // Keeps the axis it is applied to at full length, so it shows which axis survives.
  const Op full = Op::slice(std::nullopt, std::nullopt, std::nullopt);
  const Op seq2 = Op::sequence(lit(2));
  struct Case {
    const char *name;
    std::vector<Op> before;
    std::vector<Op> after;
    bool ellipsis;
    IntTuple want;
  };
  // On (4, 5, 6), the first case keeps 4 while the two sequences consume 5 and 6 and broadcast to
  // one axis of 2, giving (4, 2). In the second they consume 4 and 6 around a kept 5, so the 2
  // goes first: (2, 5). An integer between them removes its axis and leaves them adjacent. The
  // ellipsis case has no slice, yet the ellipsis stands for the 5 and separates them just the
  // same. New axes consume nothing, so there the ellipsis covers all three axes.
  const std::vector<Case> cases = {
      {"adjacent advanced indices stay in place",
       {full, seq2, seq2},
       {},
       false,
       dims({lit(4), lit(2)})},
      {"separated advanced indices move to the front",
       {seq2, full, seq2},
       {},
       false,
       dims({lit(2), lit(5)})},
      {"an integer does not separate", {seq2, Op::integer(), seq2}, {}, false, dims({lit(2)})},
      {"an ellipsis separates", {seq2}, {seq2}, true, dims({lit(2), lit(5)})},
      {"new axes around an ellipsis",
       {Op::new_axis()},
       {Op::new_axis()},
       true,
       dims({lit(1), lit(4), lit(5), lit(6), lit(1)})},
      {"integer after an ellipsis", {}, {Op::integer()}, true, dims({lit(4), lit(5)})},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(ok(index_shape_multi(t, c.before, c.after, c.ellipsis)), c.want) << c.name;
  }
  const std::vector<Op> four(4, Op::integer());
  EXPECT_EQ(err(index_shape_multi(t, four, {}, false)),
            "Too many indices for tensor: got 4, expected at most 3");
  // The sequences broadcast with each other, not with the axes they index, so position 0 refers to
  // their own one-axis shape.
  const std::vector<Op> mismatch = {Op::sequence(lit(2)), Op::sequence(lit(3))};
  EXPECT_EQ(err(index_shape_multi(t, mismatch, {}, false)),
            "Cannot broadcast dimension Int[2] with dimension Int[3] at position 0");
  // Only new axes on an unknown shape keep them around an open middle.
  const std::vector<Op> na = {Op::new_axis()};
  IntTuple open = ok(index_shape_multi(IntTuple::gradual(), na, na, true));
  // Stops the test here if the kind is wrong, since the prefix and suffix read next belong to an
  // unpacked shape.
  ASSERT_EQ(open.kind(), IntTuple::Kind::Unpacked);
  EXPECT_EQ(open.prefix(), std::vector<Int>{lit(1)});
  EXPECT_EQ(open.suffix(), std::vector<Int>{lit(1)});
  const std::vector<Op> one = {Op::integer()};
  // An integer has to remove an axis, and an unknown shape has no known one to give up, so nothing
  // about the result is known.
  EXPECT_TRUE(ok(index_shape_multi(IntTuple::gradual(), one, {}, false)).is_shapeless());
}

TEST(ShapeIndexTest, UnpackedShapes) {
  const Type mid = shape_ops::gradual_shape_middle();
  // Stands for 7, then an unknown number of axes, then 9.
  const IntTuple u = shape_ops::unpacked_from_parts({lit(7)}, mid, {lit(9)});
  // An integer takes the first prefix dimension; the middle and suffix stay.
  EXPECT_EQ(ok(index_shape_int(u)), shape_ops::unpacked_from_parts({}, mid, {lit(9)}));
  // Two integers need two prefix dimensions: unknown.
  const std::vector<IndexOp> two(2, IndexOp::integer());
  // After the 7 is gone, the second integer would remove the first axis of the middle, or the 9 if
  // the middle is empty. These leave different shapes, so the answer is shapeless.
  EXPECT_TRUE(ok(index_shape_multi(u, two, {}, false)).is_shapeless());
  // With an ellipsis the suffix answers for the operations after it.
  const std::vector<IndexOp> one(1, IndexOp::integer());
  // The integer after the ellipsis counts from the right and removes the 9, so the prefix and the
  // middle stay.
  EXPECT_EQ(ok(index_shape_multi(u, {}, one, true)),
            shape_ops::unpacked_from_parts({lit(7)}, mid, {}));
}

// The three outcomes are kept apart here: components for a known effect, `Opaque` for an unknown
// one, and `Invalid` for a type that cannot be an index.
TEST(ShapeIndexTest, LoweringOfIndexTypes) {
  EXPECT_EQ(lower_index_type_in_position(Type::any_implicit(), false).kind,
            IndexTypeLowering::Kind::Opaque);
  IndexTypeLowering none = lower_index_type_in_position(Type::none(), false);
  ASSERT_EQ(none.kind, IndexTypeLowering::Kind::Components);
  EXPECT_EQ(none.components, std::vector<IndexComponent>{IndexComponent::of(IndexOp::new_axis())});
  // The integer operation has no field for the value, so Literal[0] and Literal[1] lower to equal
  // components. That is why the union of the two below still counts as one integer.
  IndexTypeLowering lit0 = lower_index_type_in_position(Lit::int_(0).to_explicit_type(), false);
  ASSERT_EQ(lit0.kind, IndexTypeLowering::Kind::Components);
  EXPECT_EQ(lit0.components, std::vector<IndexComponent>{IndexComponent::of(IndexOp::integer())});
  // A boolean literal is rejected although `bool` is a subclass of `int` in Python; it must not be
  // lowered as an integer.
  EXPECT_EQ(lower_index_type_in_position(Lit::bool_(true).to_explicit_type(), false).kind,
            IndexTypeLowering::Kind::Invalid);
  // Literal[0] | Literal[1] is one integer; Literal[0] | None differs.
  Type ints = Type::make<TypeKind::Union>(
      Union(std::vector<Type>{Lit::int_(0).to_explicit_type(), Lit::int_(1).to_explicit_type()}));
  EXPECT_EQ(lower_index_type_in_position(ints, false).kind, IndexTypeLowering::Kind::Components);
  Type mixed = Type::make<TypeKind::Union>(
      Union(std::vector<Type>{Lit::int_(0).to_explicit_type(), Type::none()}));
  // Both members are valid indices, but one removes an axis and the other adds one. The
  // disagreement makes the effect unknown, not the index invalid.
  EXPECT_EQ(lower_index_type_in_position(mixed, false).kind, IndexTypeLowering::Kind::Opaque);
  // A tuple index: (None, 0) on (2, 3) gives (1, 3).
  Type pair = Tuple::concrete({Type::none(), Lit::int_(0).to_explicit_type()}).to_type();
  // `None` adds a 1 without using up an axis, then the 0 removes the 2, and the 3 that is not
  // named stays.
  EXPECT_EQ(ok(index_shape_from_type(dims({lit(2), lit(3)}), pair)), dims({lit(1), lit(3)}));
  Type three = Tuple::concrete({Lit::int_(0).to_explicit_type(), Lit::int_(0).to_explicit_type(),
                                Lit::int_(0).to_explicit_type()})
                   .to_type();
  EXPECT_EQ(err(index_shape_from_type(dims({lit(2), lit(3)}), three)),
            "Too many indices for tensor: got 3, expected at most 2");
  // Looks for a part of the message, so the wording around it can change. A success would yield
  // "<no error>", which lacks that part, and the check would fail.
  EXPECT_NE(err(index_shape_from_type(dims({lit(2)}), Lit::str("a").to_explicit_type()))
                .find("is not a valid index value"),
            std::string::npos);
  EXPECT_TRUE(is_valid_index_type(Type::any_implicit()));
  EXPECT_FALSE(is_valid_index_type(Lit::bool_(false).to_explicit_type()));
}

TEST(MapIntTuplesTest, EvaluationOverSources) {
  // The two binders differ in range and name, so `p` and `q` are different parameters. The
  // equality check below depends on that to show that lambdas are compared up to renaming.
  const Quantified p =
      map_int_tuples_mapper_binder(ModuleName::from_str("m"), TextRange{4, 5}, Name("s"));
  const Quantified q =
      map_int_tuples_mapper_binder(ModuleName::from_str("m"), TextRange{9, 10}, Name("t"));
  // lambda s: tuple[s, s]
  MapIntTuples m(TypeLambda::make(p, Tuple::concrete({p.to_type(), p.to_type()}).to_type()),
                 Type::any_implicit());
  MapIntTuples same(TypeLambda::make(q, Tuple::concrete({q.to_type(), q.to_type()}).to_type()),
                    Type::any_implicit());
  EXPECT_EQ(m, same); // lambdas differ only in their parameter

  const Type s23 = dims({lit(2), lit(3)}).to_type();
  const Type s4 = dims({lit(4)}).to_type();
  Type src = Tuple::concrete({s23, s4}).to_type();
  Type want =
      Tuple::concrete({Tuple::concrete({s23, s23}).to_type(), Tuple::concrete({s4, s4}).to_type()})
          .to_type();
  // The lambda runs once per element: (2, 3) becomes a pair of (2, 3), and (4) a pair of (4). The
  // outer tuple keeps its length and order, and an empty source stays empty.
  EXPECT_EQ(ok(map_int_tuples_evaluate_source(m, src)), want);
  EXPECT_EQ(ok(map_int_tuples_evaluate_source(m, Tuple::concrete({}).to_type())),
            Tuple::concrete({}).to_type());
  // tuple[X, ...] maps to tuple[f(X), ...].
  EXPECT_EQ(ok(map_int_tuples_evaluate_source(m, unbounded_tuple(s4))),
            unbounded_tuple(Tuple::concrete({s4, s4}).to_type()));
  // A union whose members map alike is that one result.
  Type u = Type::make<TypeKind::Union>(
      Union(std::vector<Type>{Tuple::concrete({s4}).to_type(), Tuple::concrete({s4}).to_type()}));
  EXPECT_EQ(ok(map_int_tuples_evaluate_source(m, u)),
            Tuple::concrete({Tuple::concrete({s4, s4}).to_type()}).to_type());
  // A type parameter source gives the fallback.
  const Type shapeless = IntTuple::gradual().to_type();
  // The number of shapes in `q` and their contents are unknown, so the fallback is an unbounded
  // tuple of the lambda applied to a shapeless element.
  EXPECT_EQ(ok(map_int_tuples_evaluate_source(m, q.to_type())),
            unbounded_tuple(Tuple::concrete({shapeless, shapeless}).to_type()));
  // The source is a tuple but its element is a string, which gives the message about contents. A
  // source that is itself a string gets the other message, at the end of this test.
  EXPECT_EQ(err(map_int_tuples_evaluate_source(
                m, Tuple::concrete({Lit::str("x").to_explicit_type()}).to_type())),
            "Source argument to `MapIntTuples` must contain only `IntTuple` values");
  QuantifiedIdentity tid{ModuleName::from_str("m"), AnchorIndex{TextRange{1, 2}, 0},
                         QuantifiedOrigin::of(QuantifiedOrigin::Kind::Pep695)};
  Type ts = Quantified(tid, Name("Ts"), QuantifiedKind::TypeVarTuple).to_type();
  // The known element `s4` before `Ts` does not help: the open middle makes the whole evaluation
  // fail instead of mapping the known part.
  EXPECT_EQ(err(map_int_tuples_evaluate_source(m, Tuple::unpacked_raw({s4}, ts, {}).to_type())),
            "`MapIntTuples` does not support an unresolved `TypeVarTuple`");
  EXPECT_EQ(err(map_int_tuples_evaluate_source(m, Lit::str("x").to_explicit_type())),
            "Source argument to `MapIntTuples` must be an `IntTuples` value");
}

// The domain follows from the body of the lambda. An identity body yields one shape per element,
// so the result is again a tuple of shapes; a string body yields no domain.
TEST(MapIntTuplesTest, ResultDomain) {
  const Quantified p =
      map_int_tuples_mapper_binder(ModuleName::from_str("m"), TextRange{4, 5}, Name("s"));
  MapIntTuples to_shape(TypeLambda::make(p, p.to_type()), Type::any_implicit());
  EXPECT_EQ(map_int_tuples_result_domain(to_shape), TypeShapeDslDomain::IntTuples);
  MapIntTuples to_other(TypeLambda::make(p, Lit::str("x").to_explicit_type()),
                        Type::any_implicit());
  EXPECT_EQ(map_int_tuples_result_domain(to_other), std::nullopt);
}

TEST(ShapeReduceTest, Concatenation) {
  const Type mid = shape_ops::gradual_shape_middle();
  EXPECT_EQ(concat_shapes(dims({lit(2), lit(3)}), dims({lit(4)})), dims({lit(2), lit(3), lit(4)}));
  EXPECT_TRUE(concat_shapes(dims({}), IntTuple::gradual()).is_shapeless());
  const IntTuple u = shape_ops::unpacked_from_parts({lit(3)}, mid, {lit(4)});
  // The 2 can join the known prefix because it stands directly before it. With `u` on both sides
  // there would be two open middles, and an unpacked shape has room for one, so the last check
  // gives shapeless.
  EXPECT_EQ(concat_shapes(dims({lit(2)}), u),
            shape_ops::unpacked_from_parts({lit(2), lit(3)}, mid, {lit(4)}));
  EXPECT_TRUE(concat_shapes(u, u).is_shapeless());
}

TEST(ShapeReduceTest, AxisReduction) {
  // The two texts are the messages for a bad axis and for a repeated one. With all three flags
  // off, an empty axis list reduces nothing and a scalar accepts no axis; the styles near the end
  // turn on one flag at a time.
  const AxisReductionStyle style{"axis out of bounds", "duplicate axis", false, false, false};
  const IntTuple t = dims({lit(2), lit(3), lit(4)});
  using Axes = std::optional<std::vector<int64_t>>;
  auto axes = [](std::initializer_list<int64_t> a) { return Axes(std::vector<int64_t>(a)); };
  // The third argument decides whether a reduced axis disappears or stays with length 1, as the
  // two results for axis 1 show.
  EXPECT_EQ(ok(reduce_axis_shape(t, axes({1}), false, style, false)), dims({lit(2), lit(4)}));
  EXPECT_EQ(ok(reduce_axis_shape(t, axes({1}), true, style, false)),
            dims({lit(2), lit(1), lit(4)}));
  EXPECT_EQ(ok(reduce_axis_shape(t, axes({-1}), false, style, false)), dims({lit(2), lit(3)}));
  // Negative axes are resolved before duplicates are looked for: on rank 3, -3 is axis 0, so the
  // list names it twice.
  EXPECT_EQ(err(reduce_axis_shape(t, axes({0, -3}), false, style, false)), "duplicate axis");
  // The list is both out of range and repeated; the range error wins.
  EXPECT_EQ(err(reduce_axis_shape(t, axes({3, 3}), false, style, false)), "axis out of bounds");
  // No axis list means reduce over all axes, unlike the empty list below, which returns the shape
  // unchanged.
  EXPECT_EQ(ok(reduce_axis_shape(t, std::nullopt, false, style, false)), dims({}));
  EXPECT_EQ(ok(reduce_axis_shape(t, std::nullopt, true, style, false)),
            dims({lit(1), lit(1), lit(1)}));
  EXPECT_EQ(ok(reduce_axis_shape(t, axes({}), false, style, false)), t);
  EXPECT_EQ(err(reduce_axis_shape(IntTuple::gradual(), axes({0}), false, style, false)),
            "Unsupported: reduction over an unknown rank");
  const Type mid = shape_ops::gradual_shape_middle();
  const IntTuple u = shape_ops::unpacked_from_parts({lit(2)}, mid, {lit(3)});
  // Axis 0 lies in the known prefix, so it can be removed although the total rank is unknown.
  EXPECT_EQ(ok(reduce_axis_shape(u, axes({0}), false, style, false)),
            shape_ops::unpacked_from_parts({}, mid, {lit(3)}));
  // The prefix has one axis, so axis 1 is in the middle, or is the 3 if the middle is empty. Axis
  // -1 further down is known to be the 3.
  EXPECT_EQ(err(reduce_axis_shape(u, axes({1}), false, style, false)),
            "Unsupported: reduction axis depends on a symbolic rank");
  EXPECT_EQ(err(reduce_axis_shape(dims({}), axes({0}), false, style, false)), "axis out of bounds");
  EXPECT_EQ(ok(reduce_axis_shape(u, axes({-1}), false, style, false)),
            shape_ops::unpacked_from_parts({lit(2)}, mid, {}));
  // The first values outside the accepted range on each side; rank 3 takes -3 to 2.
  for (int64_t axis : {3, -4})
    EXPECT_EQ(err(reduce_axis_shape(t, axes({axis}), false, style, false)), "axis out of bounds");
  // Keeping the reduced axes needs one 1 per axis, and their number is unknown here. Without
  // keeping them the result is rank 0 whatever the rank was, so the next check succeeds.
  for (const IntTuple &symbolic : {u, IntTuple::gradual()})
    EXPECT_EQ(err(reduce_axis_shape(symbolic, std::nullopt, true, style, false)),
              "Unsupported: reduction over a symbolic number of axes");
  EXPECT_EQ(ok(reduce_axis_shape(IntTuple::gradual(), std::nullopt, false, style, false)),
            dims({}));
  const AxisReductionStyle all{"out", "dup", true, false, false};
  EXPECT_EQ(ok(reduce_axis_shape(t, axes({}), false, all, false)), dims({}));
  // This flag lets a scalar accept an axis, and the shape stays rank 0. Both 0 and -1 name that
  // same axis, so giving them together is a duplicate. Passing true as the last argument of
  // `reduce_axis_shape` withdraws the allowance, and axis 0 is out of range again.
  const AxisReductionStyle scalar{"out", "dup", false, true, false};
  EXPECT_EQ(ok(reduce_axis_shape(dims({}), axes({0}), false, scalar, false)), dims({}));
  EXPECT_EQ(err(reduce_axis_shape(dims({}), axes({0, -1}), false, scalar, false)), "dup");
  EXPECT_EQ(err(reduce_axis_shape(dims({}), axes({0}), false, scalar, true)), "out");
}

TEST(ShapeReduceTest, ProductAndSum) {
  const Int n = sym("N", 1);
  const Int m = sym("M", 2);
  const Int k = sym("K", 3);
  EXPECT_EQ(shape_product(dims({lit(2), lit(3), lit(4)})), lit(24));
  // An empty shape gives the neutral element of each operation: 1 for the product and 0 for the
  // sum.
  EXPECT_EQ(shape_product(dims({})), lit(1));
  EXPECT_EQ(shape_sum(dims({})), lit(0));
  // A zero settles the product even beside a variable and an unknown size, and in the next check
  // beside an unknown number of axes.
  EXPECT_EQ(shape_product(dims({n, lit(0), Int::gradual()})), lit(0));
  EXPECT_EQ(shape_product(
                shape_ops::unpacked_from_parts({lit(0)}, shape_ops::gradual_shape_middle(), {})),
            lit(0));
  EXPECT_EQ(shape_product(dims({n, lit(1)})), shape_ops::canonicalize_int_dim(n));
  auto plus1 = [](const Int &x) { return Int::binary(Int::Kind::Add, x, lit(1)); };
  // Multiplied out, (N + 1)(M + 1) has 4 terms and is still kept as an expression. A third such
  // factor makes 8 terms, and the result becomes gradual. N * M * K is a single term and is kept,
  // so the number of factors alone does not decide.
  EXPECT_FALSE(shape_product(dims({plus1(n), plus1(m)})).is_gradual_leaf());
  EXPECT_TRUE(shape_product(dims({plus1(n), plus1(m), plus1(k)})).is_gradual_leaf());
  EXPECT_FALSE(shape_product(dims({n, m, k})).is_gradual_leaf());
  // The zero drops out of the sum, so the result equals the canonical form of N + M.
  EXPECT_EQ(shape_sum(dims({n, lit(0), m})),
            shape_ops::canonicalize_int_dim(Int::binary(Int::Kind::Add, n, m)));
  EXPECT_TRUE(shape_sum(IntTuple::gradual()).is_gradual_leaf());
  EXPECT_TRUE(shape_product(IntTuple::gradual()).is_gradual_leaf());
}

} // namespace
} // namespace torvane::shapes
