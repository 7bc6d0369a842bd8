/*
 * Checks the narrowing operations against a fake solver in which operand types are registered
 * under their source text. The fixture sets up an enum, a TypedDict and common operands; a test
 * adds the names it needs before it runs its cases. Table cases go through `atomic_narrow` twice,
 * once with the given kind and once with its negation, so both branches of a condition are
 * covered. The remaining tests build operations by hand or call single narrowing methods, mainly
 * where the source of the test, finality or a guard's return type matters.
 */
#include "lib/alt/narrow/narrowing.h"
#include "lib/alt/queries/testing/fake_solver_queries.h"
#include "python_parser/ast.h"
#include "types/simplify.h"
#include "types/stdlib.h"
#include "types/type_ops.h"

#include <gtest/gtest.h>

namespace torvane::narrow {
namespace {

using binding::AtomicNarrowKind;
using binding::AtomicNarrowOp;
using torvane::testing::FakeSolverQueries;
using K = AtomicNarrowKind;

// One test on a subject: the subject's type, the kind of test with its operand expression (as
// source text, typed by the fixture), and the types where the test holds and where it fails
// (the negated kind).
struct AtomicCase {
  std::string name;
  Type ty;
  K kind;
  std::string operand;
  Type positive;
  Type negative;
};

class AtomicNarrowTest : public ::testing::Test {
protected:
  AtomicNarrowTest() {
    auto &w = cx.world();
    Class cc = cx.fake_answers().define("Color");
    // The members carry the values 1, 2 and 3, which lets a case compare the enum with a plain `1`
    // as well as with a member.
    auto members = cx.make_enum(cc, {{"RED", w.lit(1)}, {"GREEN", w.lit(2)}, {"BLUE", w.lit(3)}});
    color = w.instance(cc);
    red = members[0];
    green = members[1];
    blue = members[2];
    Class tdc = cx.fake_answers().define_typed_dict("TD", {});
    // Only the key names `a` and `b` are set, as membership looks at nothing else.
    cx.set_typed_dict_fields(tdc, {"a", "b"});
    td = Type::make<TypeKind::TypedDict>(TypedDict(tdc, TArgs()));
    // Registers the texts `-1` to `4` as integer literals. A case that uses another number must
    // register it first.
    for (int64_t i = -1; i <= 4; ++i) cx.set_type(std::to_string(i), w.lit(i));
    cx.set_type("'a'", w.lit(std::string("a")));
    cx.set_type("True", w.lit_bool(true));
    cx.set_type("False", w.lit_bool(false));
    cx.set_type("None", Type::none());
    cx.set_type("Color.RED", red);
    cx.set_type("Color.GREEN", green);
    // A class name is typed as the class itself, not as an instance, because that is what
    // `isinstance` and `type(x) ==` receive.
    cx.set_type("int", w.stdlib().int_().cls().to_type());
    cx.set_type("bytes", w.stdlib().bytes().cls().to_type());
    cx.set_type("str", w.stdlib().str().cls().to_type());
    cx.set_type("list", w.stdlib().generic_class(Stdlib::Row::list).to_type());
    cx.set_type("tuple", w.stdlib().generic_class(Stdlib::Row::tuple).to_type());
    // The whole tuple text needs its own entry, since `isinstance` asks for the type of its
    // operand as one expression.
    cx.set_type("(int, bytes)",
                Type::make<TypeKind::Tuple>(Tuple::concrete(
                    {w.stdlib().int_().cls().to_type(), w.stdlib().bytes().cls().to_type()})));
  }

  // Builds expected unions with the code's own union operation, so that they compare equal to the
  // results in form as well as in meaning.
  Type u(std::vector<Type> ts) { return cx.narrowing().unions(std::move(ts)); }

  // The trace names the failing row, which the line number alone would not show for a table.
  void run(const std::vector<AtomicCase> &cases) {
    for (const auto &c : cases) {
      SCOPED_TRACE(c.name);
      AtomicNarrowOp op = AtomicNarrowOp::of(c.kind);
      // An empty operand text leaves `expr` null, as the truthiness cases want.
      if (!c.operand.empty()) op.expr = &cx.parse(c.operand);
      Narrowing n = cx.narrowing();
      auto errors = cx.collector();
      Type positive = n.atomic_narrow(c.ty, op, TextRange{}, errors);
      // The negation starts again from the original type, not from the positive result.
      Type negative = n.atomic_narrow(c.ty, op.negate(), TextRange{}, errors);
      EXPECT_EQ(positive, c.positive) << fmt::format("{} vs {}", positive, c.positive);
      EXPECT_EQ(negative, c.negative) << fmt::format("{} vs {}", negative, c.negative);
      // Both directions share one collector, so this covers the two calls: the table cases must
      // narrow without a report.
      EXPECT_TRUE(errors.is_empty());
    }
  }

  FakeSolverQueries cx;
  Type color, red, green, blue, td;
};

TEST_F(AtomicNarrowTest, IdentityAndEquality) {
  auto &w = cx.world();
  Type int_none = u({w.int_(), Type::none()});
  // `y` can never be `None` and `yn` can, which is what separates the two `==` rows that have no
  // literal operand.
  cx.set_type("y", w.int_());
  cx.set_type("yn", int_none);
  // In the rows with an `int` literal, `is` keeps `Literal[1]` while `is not` removes nothing:
  // equal integers need not be the same object. Enum members, booleans and `None` are single
  // objects, so there the negative side shrinks as well. Comparing the enum with the value `1`
  // finds RED, but its negation leaves `Color` whole.
  run({
      {"is None", int_none, K::Is, "None", Type::none(), w.int_()},
      {"bool is False", w.bool_(), K::Is, "False", w.lit_bool(false), w.lit_bool(true)},
      {"Literal[True] | int is True", u({w.lit_bool(true), w.int_()}), K::Is, "True",
       w.lit_bool(true), w.int_()},
      {"int literal is never removed by is not", u({w.lit(1), w.str()}), K::Is, "1", w.lit(1),
       u({w.lit(1), w.str()})},
      {"enum member identity", color, K::Is, "Color.RED", red, u({green, blue})},
      {"== a value that cannot be None drops None", int_none, K::Eq, "y", w.int_(), int_none},
      {"== a value that may be None keeps None", int_none, K::Eq, "yn", int_none, int_none},
      {"bool == True", w.bool_(), K::Eq, "True", w.lit_bool(true), w.lit_bool(false)},
      {"literals == 1", u({w.lit(1), w.lit(2)}), K::Eq, "1", w.lit(1), w.lit(2)},
      {"Literal[1] | None == 1", u({w.lit(1), Type::none()}), K::Eq, "1", w.lit(1), Type::none()},
      {"enum == its member's value", color, K::Eq, "1", red, color},
      {"enum == member", color, K::Eq, "Color.RED", red, u({green, blue})},
  });
}

TEST_F(AtomicNarrowTest, Membership) {
  auto &w = cx.world();
  // The two lists contrast a useful element type with `Any`, which must not narrow the subject.
  cx.set_type("lst", w.list(u({w.lit(1), w.lit(2)})));
  cx.set_type("anys", w.list(Type::any_implicit()));
  cx.set_type("d", td);
  Type ac = u({w.lit(std::string("a")), w.lit(std::string("c"))});
  Type ab = u({w.lit(std::string("a")), w.lit(std::string("b"))});
  Type isn = u({w.int_(), w.str(), Type::none()});
  // Displays written in the source narrow on both sides where their elements are single values. A
  // starred element turns both sides off, since `rest` may hold anything. For the list variable
  // only the positive side narrows: an `int` that is absent from the list is still an `int`.
  run({
      {"in a tuple of literals", isn, K::In, "(1, 'a')", u({w.lit(1), w.lit(std::string("a"))}),
       isn},
      {"a starred element gives up", isn, K::In, "(1, *rest)", isn, isn},
      {"in an empty tuple", isn, K::In, "()", Type::never(), isn},
      {"bool not in (True, False)", w.bool_(), K::In, "(True, False)",
       u({w.lit_bool(true), w.lit_bool(false)}), Type::never()},
      {"enum not in two members", color, K::In, "[Color.RED, Color.GREEN]", u({red, green}), blue},
      {"int in list of literals", w.int_(), K::In, "lst", u({w.lit(1), w.lit(2)}), w.int_()},
      {"int in list[Any]", w.int_(), K::In, "anys", w.int_(), w.int_()},
      {"str in a TypedDict", w.str(), K::In, "d", ab, w.str()},
      {"literals not in a TypedDict", ac, K::In, "d", w.lit(std::string("a")),
       w.lit(std::string("c"))},
  });
}

TEST_F(AtomicNarrowTest, LengthAndTuples) {
  auto &w = cx.world();
  Type t2 = w.tuple({w.int_(), w.str()});
  Type t1 = w.tuple({w.int_()});
  Type ints = w.tuple_of(w.int_());
  // One `int`, any number of `str` and a final `bytes`: the shortest such tuple has length 2. So
  // length 1 is impossible, length 2 has no `str` and length 4 has two.
  Type unpacked = Tuple::unpacked({w.int_()}, w.tuple_of(w.str()), {w.bytes()}).to_type();
  Type ab = w.lit(std::string("ab")), abcd = w.lit(std::string("abcd"));
  // Four bytes that make two code points; the cases below require a length of 2.
  Type accented = w.lit(std::string("\xc3\xa9\xc3\xa9"));
  // Fixed tuples and string literals can be removed by their length. A `list` carries no length in
  // its type and therefore stays on both sides. `tuple[int, ...]` is expanded for one exact
  // length, but is returned unchanged when the length only has a lower limit.
  run({
      {"len == 2 picks the pair", u({t2, t1}), K::LenEq, "2", t2, t1},
      {"len == 2 expands tuple[int, ...]", ints, K::LenEq, "2", w.tuple({w.int_(), w.int_()}),
       ints},
      {"len > 2 keeps tuple[int, ...]", ints, K::LenGt, "2", ints, ints},
      {"unpacked, len == 1", unpacked, K::LenEq, "1", Type::never(), unpacked},
      {"unpacked, len == 2", unpacked, K::LenEq, "2", w.tuple({w.int_(), w.bytes()}), unpacked},
      {"unpacked, len == 4", unpacked, K::LenEq, "4",
       w.tuple({w.int_(), w.str(), w.str(), w.bytes()}), unpacked},
      {"unpacked, len < 2", unpacked, K::LenLt, "2", Type::never(), unpacked},
      {"unpacked, len < 3", unpacked, K::LenLt, "3", unpacked, unpacked},
      {"tuple or list, len > 2", u({t2, w.list(w.int_())}), K::LenGt, "2", w.list(w.int_()),
       u({t2, w.list(w.int_())})},
      {"tuple or list, len < 2", u({t2, w.list(w.int_())}), K::LenLt, "2", w.list(w.int_()),
       u({t2, w.list(w.int_())})},
      {"string literals, len > 2", u({ab, abcd}), K::LenGt, "2", abcd, u({ab, abcd})},
      {"code points, not bytes, count", accented, K::LenGt, "2", Type::never(), accented},
      {"code points, len > 1", accented, K::LenGt, "1", accented, accented},
      {"len < 0 is impossible", ints, K::LenLt, "0", Type::never(), ints},
      {"len == -1 narrows nothing", ints, K::LenEq, "-1", ints, ints},
      {"a length that is no literal", ints, K::LenEq, "n", ints, ints},
  });
  Narrowing n = cx.narrowing();
  // `None` is removed position by position: `(int | None, str | None)` becomes `(int, str)`.
  EXPECT_EQ(n.narrow_tuple_elements_not_none(
                w.tuple({u({w.int_(), Type::none()}), u({w.str(), Type::none()})})),
            w.tuple({w.int_(), w.str()}));
  // An element that can only be `None` contradicts the test, so the whole tuple is impossible and
  // not just that position.
  EXPECT_EQ(n.narrow_tuple_elements_not_none(w.tuple({Type::none(), w.int_()})), Type::never());
  Type open = w.tuple_of(u({w.int_(), Type::none()}));
  // A tuple of unknown length comes back as it was, even though its element type includes `None`.
  EXPECT_EQ(n.narrow_tuple_elements_not_none(open), open);
  // A huge length does not build a huge tuple.
  auto errors = cx.collector();
  // Expanding to this length would need 2 to the power 40 elements; the open tuple is returned
  // instead.
  EXPECT_EQ(n.tuple_len_eq(Tuple::unbounded(w.int_()), int64_t{1} << 40, TextRange{}, errors),
            ints);
}

TEST_F(AtomicNarrowTest, Truthiness) {
  auto &w = cx.world();
  Type int_none = u({w.int_(), Type::none()});
  // A falsy `int | None` keeps both of its false values, `Literal[0]` and `None`, while the truthy
  // side is plain `int`.
  run({
      {"int | None", int_none, K::IsTruthy, "", w.int_(), u({w.lit(0), Type::none()})},
      {"bool", w.bool_(), K::IsTruthy, "", w.lit_bool(true), w.lit_bool(false)},
      {"str", w.str(), K::IsTruthy, "", w.str(), w.lit(std::string(""))},
  });
}

TEST_F(AtomicNarrowTest, IsInstance) {
  auto &w = cx.world();
  // The two classes are unrelated but not final, so a common subclass may exist.
  Class a = cx.fake_answers().define("A"), b = cx.fake_answers().define("B");
  cx.set_type("B", b.to_type());
  Type ia = w.instance(a), ib = w.instance(b);
  Type int_str = u({w.int_(), w.str()});
  // That possible common subclass is why a lone `A` tested against `B` becomes the intersection.
  // In the union `A | int` the same member is dropped, so the result depends on whether the
  // subject is a union. The negative side leaves `A` alone in both rows.
  run({
      {"union meets a tuple of classes", int_str, K::IsInstance, "(int, bytes)", w.int_(), w.str()},
      {"a single subject becomes the intersection", ia, K::IsInstance, "B", intersect({ia, ib}, ib),
       ia},
      {"a union drops unrelated members", u({ia, w.int_()}), K::IsInstance, "B", Type::never(),
       u({ia, w.int_()})},
      {"int | Any keeps int", u({w.int_(), Type::any_implicit()}), K::IsInstance, "int", w.int_(),
       Type::any_implicit()},
      {"tuple subject keeps its elements", w.tuple({w.int_(), w.str()}), K::IsInstance, "tuple",
       w.tuple({w.int_(), w.str()}), Type::never()},
  });
  // An empty tuple of classes: nothing passes.
  cx.set_type("()", w.tuple({}));
  run({{"no targets", w.int_(), K::IsInstance, "()", Type::never(), w.int_()}});
}

TEST_F(AtomicNarrowTest, ClassPatternsCheckTheirClass) {
  auto &w = cx.world();
  // An instance of `int` and not a class, so `case three():` is wrong while `case int():` is fine.
  cx.set_type("three", w.int_());
  Narrowing n = cx.narrowing();
  Type int_str = u({w.int_(), w.str()});
  AtomicNarrowOp good = AtomicNarrowOp::with_expr(K::IsInstance, &cx.parse("int"));
  // The source is set by hand, because it alone decides whether the class is validated during
  // narrowing.
  good.source = binding::IsInstanceSource::Pattern;
  auto errors = cx.collector();
  EXPECT_EQ(n.atomic_narrow(int_str, good, TextRange{}, errors), w.int_());
  EXPECT_TRUE(errors.is_empty());
  AtomicNarrowOp bad = AtomicNarrowOp::with_expr(K::IsInstance, &cx.parse("three"));
  bad.source = binding::IsInstanceSource::Pattern;
  (void)n.atomic_narrow(int_str, bad, TextRange{}, errors);
  // Exactly one error for the bad pattern. Taking it out also empties the collector, on which the
  // last check of this test relies.
  EXPECT_EQ(errors.take_errors().size(), 1u);
  // An isinstance call is checked by call resolution, not here.
  AtomicNarrowOp call = AtomicNarrowOp::with_expr(K::IsInstance, &cx.parse("three"));
  (void)n.atomic_narrow(int_str, call, TextRange{}, errors);
  EXPECT_TRUE(errors.is_empty());
}

TEST_F(AtomicNarrowTest, IsInstanceSolvesGenericTargets) {
  auto &w = cx.world();
  Narrowing n = cx.narrowing();
  auto errors = cx.collector();
  Type list_cls = w.stdlib().generic_class(Stdlib::Row::list).to_type();
  Type seq_int = w.stdlib().sequence(w.int_()).to_type();
  // The bare `list` gets its argument from the subject: `Sequence[int]` narrowed by `list` is
  // `list[int]`.
  EXPECT_EQ(n.narrow_isinstance(seq_int, list_cls, TextRange{}, errors), w.list(w.int_()));
  Type from_any = n.narrow_isinstance(Type::any_implicit(), list_cls, TextRange{}, errors);
  ASSERT_TRUE(from_any.is(TypeKind::ClassType));
  // From `Any` there is nothing to solve the argument with, so only the class is compared.
  EXPECT_EQ(from_any.get<TypeKind::ClassType>().cls(), w.stdlib().generic_class(Stdlib::Row::list));
}

TEST_F(AtomicNarrowTest, NegativeIsInstanceOfTypeVariables) {
  auto &w = cx.world();
  Class c = cx.fake_answers().define("C");
  Class f = cx.fake_answers().define("F");
  // Finality is the only difference between `C` and `F`, and it decides the result of the negative
  // call.
  cx.set_final(f);
  // The operands are variables of type `type[C]` and `type[F]`, not the class names: at run time
  // `cls` may hold a subclass of `C`.
  cx.set_type("cls", type_of(w.instance(c)));
  cx.set_type("fcls", type_of(w.instance(f)));
  Narrowing n = cx.narrowing();
  auto errors = cx.collector();
  Type x = u({w.instance(c), w.int_()});
  AtomicNarrowOp call = AtomicNarrowOp::with_expr(K::IsNotInstance, &cx.parse("cls"));
  // If `cls` holds a subclass, an ordinary `C` fails the test too, so `C` has to stay in the
  // negative branch.
  EXPECT_EQ(n.atomic_narrow(x, call, TextRange{}, errors), x);
  AtomicNarrowOp pattern = call;
  pattern.source = binding::IsInstanceSource::Pattern;
  // The same operand coming from a pattern does remove `C`.
  EXPECT_EQ(n.atomic_narrow(x, pattern, TextRange{}, errors), w.int_());
  Type y = u({w.instance(f), w.int_()});
  AtomicNarrowOp final_call = AtomicNarrowOp::with_expr(K::IsNotInstance, &cx.parse("fcls"));
  // `F` has no subclasses, so `fcls` can only be `F` itself and the member can be removed even for
  // a call.
  EXPECT_EQ(n.atomic_narrow(y, final_call, TextRange{}, errors), w.int_());
}

TEST_F(AtomicNarrowTest, IsSubclassAndTypeEquality) {
  auto &w = cx.world();
  Class da = cx.fake_answers().define("DA"), db = cx.fake_answers().define("DB");
  Class a = cx.fake_answers().define("A", {}, {w.instance(da)});
  Class b = cx.fake_answers().define("B", {}, {w.instance(db)});
  // Distinct disjoint bases rule out a common subclass of `A` and `B`. That is why `type[B]`
  // disappears below instead of becoming an intersection.
  cx.set_disjoint_base(a, da);
  cx.set_disjoint_base(b, db);
  cx.set_type("A", a.to_type());
  Narrowing n = cx.narrowing();
  auto errors = cx.collector();
  Type ta = type_of(w.instance(a)), tb = type_of(w.instance(b));
  EXPECT_EQ(n.narrow_issubclass(u({ta, tb}), a.to_type(), TextRange{}, errors), ta);
  // The class literal stays a class literal.
  EXPECT_EQ(n.narrow_issubclass(a.to_type(), a.to_type(), TextRange{}, errors), a.to_type());

  // type(x) != bool removes bool (bool cannot be subclassed); != int removes nothing.
  cx.set_final(w.stdlib().bool_().cls());
  cx.set_type("bool", w.stdlib().bool_().cls().to_type());
  Type int_bool = u({w.int_(), w.bool_()});
  EXPECT_EQ(n.narrow_type_not_eq(int_bool, cx.parse("bool"), errors), w.int_());
  Type int_str = u({w.int_(), w.str()});
  EXPECT_EQ(n.narrow_type_not_eq(int_str, cx.parse("int"), errors), int_str);
}

TEST_F(AtomicNarrowTest, GuardFunctions) {
  auto &w = cx.world();
  Type guard_is = torvane::testing::World::fn({torvane::testing::World::pos("x", w.object())},
                                              Type::make<TypeKind::TypeIs>(w.int_()), "is_int");
  Type guard = torvane::testing::World::fn({torvane::testing::World::pos("x", w.object())},
                                           Type::make<TypeKind::TypeGuard>(w.int_()), "guard_int");
  // The fake returns these types for a guard call, so no argument matching takes place in this
  // test.
  cx.set_guard_return(guard_is, Type::make<TypeKind::TypeIs>(w.int_()));
  cx.set_guard_return(guard, Type::make<TypeKind::TypeGuard>(w.int_()));
  const py::Expr &call = cx.parse("f(x)");
  // A reference into the parsed call, to which the operations built below keep a pointer.
  const py::Arguments &args = call.as<py::ExprCall>().arguments;
  // Puts an operation together the way `resolve_narrowing_call` does: the arguments by pointer,
  // the callee's type in shared storage.
  auto make = [&](K kind, const Type &callee) {
    AtomicNarrowOp op = AtomicNarrowOp::of(kind);
    op.args = &args;
    auto extra = std::make_shared<binding::AtomicNarrowExtra>();
    extra->ty = std::make_shared<const Type>(callee);
    op.extra = extra;
    return op;
  };
  Narrowing n = cx.narrowing();
  auto errors = cx.collector();
  Type int_str = u({w.int_(), w.str()});
  // `TypeIs[int]` splits `int | str` into `int` and `str`. `TypeGuard[int]` turns even a plain
  // `str` into `int`, and its negation changes nothing.
  EXPECT_EQ(n.atomic_narrow(int_str, make(K::TypeIs, guard_is), TextRange{}, errors), w.int_());
  EXPECT_EQ(n.atomic_narrow(int_str, make(K::NotTypeIs, guard_is), TextRange{}, errors), w.str());
  EXPECT_EQ(n.atomic_narrow(w.str(), make(K::TypeGuard, guard), TextRange{}, errors), w.int_());
  EXPECT_EQ(n.atomic_narrow(int_str, make(K::NotTypeGuard, guard), TextRange{}, errors), int_str);

  // A call in a test resolves to what it stands for.
  cx.set_type("is_int", guard_is);
  const py::Expr &test = cx.parse("is_int(x)");
  auto resolved = n.resolve_narrowing_call(test.as<py::ExprCall>().func,
                                           test.as<py::ExprCall>().arguments, errors);
  ASSERT_TRUE(resolved);
  EXPECT_EQ(resolved->kind, K::TypeIs);
  // An `int` is not callable and has no guard signature, so the call resolves to no operation.
  cx.set_type("g", w.int_());
  const py::Expr &plain = cx.parse("g(x)");
  EXPECT_FALSE(n.resolve_narrowing_call(plain.as<py::ExprCall>().func,
                                        plain.as<py::ExprCall>().arguments, errors));
}

TEST_F(AtomicNarrowTest, CoverageGate) {
  auto &w = cx.world();
  Narrowing n = cx.narrowing();
  auto errors = cx.collector();
  // Each number stands for a binding key whose type is registered below. The empty list builds a
  // gate that is present but has no keys, which differs from an operation without `extra`.
  auto gate = [&](std::vector<uint32_t> keys) {
    AtomicNarrowOp op = AtomicNarrowOp::of(K::ClassCoverageGateNeg);
    auto extra = std::make_shared<binding::AtomicNarrowExtra>();
    for (uint32_t k : keys) extra->gate.push_back(Idx<binding::Key>::new_(k));
    op.extra = extra;
    return op;
  };
  cx.set_key_type(1, Type::never());
  cx.set_key_type(2, Type::never());
  cx.set_key_type(3, w.int_());
  // Three outcomes: an empty gate keeps `str`, two `Never` keys remove it, and a single key of
  // type `int` is enough to keep it.
  EXPECT_EQ(n.atomic_narrow(w.str(), gate({}), TextRange{}, errors), w.str());
  EXPECT_EQ(n.atomic_narrow(w.str(), gate({1, 2}), TextRange{}, errors), Type::never());
  EXPECT_EQ(n.atomic_narrow(w.str(), gate({1, 3}), TextRange{}, errors), w.str());
}

} // namespace
} // namespace torvane::narrow
