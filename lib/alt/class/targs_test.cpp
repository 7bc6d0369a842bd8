/*
 * Checks how type arguments are matched to class parameters, by comparing the printed result and
 * the messages collected on the way. Each test defines classes in a fake context, specializes or
 * promotes them, then drains the collector with `take_messages`, so the next check sees only what
 * was reported since. Printing flattens the run held by a TypeVarTuple, so tests that care about a
 * single parameter's value read `targs().args()` by index instead.
 */
#include "lib/alt/class/targs.h"
#include "lib/alt/queries/testing/fake_solver_queries.h"

#include <gtest/gtest.h>

namespace torvane {
namespace {

using testing::FakeSolverQueries;
using testing::World;

class TargsTest : public ::testing::Test {
protected:
  World world;
  // Built from `world`, so it must stay declared after it: members are initialized in declaration
  // order.
  FakeSolverQueries ctx{world};

  Quantified tvar(std::string_view name, std::optional<Type> default_ty = std::nullopt) {
    Quantified q = world.tparam(name);
    q.default_ty = std::move(default_ty);
    return q;
  }
  Quantified tvt(std::string_view name) { return world.tparam(name, QuantifiedKind::TypeVarTuple); }
  Quantified pspec(std::string_view name) { return world.tparam(name, QuantifiedKind::ParamSpec); }

  std::string apply(const Class &cls, std::vector<Type> args) {
    return display_string(
        specialize_impl(cls, std::move(args), TextRange{0, 1}, true, ctx, ctx.errors()));
  }
  static Type unpack(Type t) { return Type::make<TypeKind::Unpack>(std::move(t)); }
};

TEST_F(TargsTest, ArityAndDefaults) {
  Quantified t = tvar("T");
  Class c = ctx.define("C", {t, tvar("U")});
  // `U` gets no argument and has no default, so it is filled with `Unknown` after the report; the
  // result still has two arguments.
  EXPECT_EQ(apply(c, {world.int_()}), "C[int, Unknown]");
  EXPECT_EQ(ctx.take_messages(),
            std::vector<std::string>{"Expected 2 type arguments for `C`, got 1"});

  // A default referring to an earlier parameter takes its value.
  Class d = ctx.define("D", {t, tvar("U", world.list(t.to_type()))});
  // `T` is matched first, so the default `list[T]` of `U` becomes `list[int]`, and the single
  // argument is no arity error.
  EXPECT_EQ(apply(d, {world.int_()}), "D[int, list[int]]");
  EXPECT_TRUE(ctx.take_messages().empty());

  // The surplus third argument is reported and dropped; the first two keep their places.
  EXPECT_EQ(apply(c, {world.int_(), world.str(), world.bytes()}), "C[int, str]");
  EXPECT_EQ(ctx.take_messages(),
            std::vector<std::string>{"Expected 2 type arguments for `C`, got 3"});

  Class plain = ctx.define("Plain");
  EXPECT_EQ(apply(plain, {world.int_()}), "Plain");
  EXPECT_EQ(ctx.take_messages(),
            std::vector<std::string>{"Expected 0 type arguments for `Plain`, got 1"});
  // A class deriving from Any takes any arguments silently.
  ctx.metadata(plain).has_base_any = true;
  EXPECT_EQ(apply(plain, {world.int_()}), "Plain");
  EXPECT_TRUE(ctx.take_messages().empty());

  Class one = ctx.define("One", {tvar("T1")});
  EXPECT_EQ(apply(one, {world.int_(), world.str()}), "One[int]");
  EXPECT_EQ(ctx.take_messages(),
            std::vector<std::string>{"Expected 1 type argument for `One`, got 2"});
}

TEST_F(TargsTest, TypeVarTuplesTakeRuns) {
  Class c = ctx.define("C", {tvar("T"), tvt("Ts"), tvar("U")});
  // `T` takes the first argument and `U` the last, which leaves 4 - 2 = 2 for `Ts`.
  EXPECT_EQ(apply(c, {world.int_(), world.str(), world.bytes(), world.float_()}),
            "C[int, str, bytes, float]");
  auto targs = specialize_nontypeddict_to_classtype(
      c, {world.int_(), world.str(), world.bytes(), world.float_()}, TextRange{0, 1}, ctx,
      ctx.errors());
  EXPECT_EQ(display_string(targs.targs().args()[1]), "tuple[str, bytes]");
  // With two arguments the run has length 2 - 2 = 0, so `Ts` becomes the empty tuple and nothing
  // is reported.
  auto empty = specialize_nontypeddict_to_classtype(c, {world.int_(), world.float_()},
                                                    TextRange{0, 1}, ctx, ctx.errors());
  EXPECT_EQ(display_string(empty.targs().args()[1]), "tuple[()]");
  EXPECT_TRUE(ctx.take_messages().empty());

  // An unbounded tuple spreads over the type variables that follow.
  Class v = ctx.define("V", {tvt("Ts"), tvar("U")});
  // One written argument serves two parameters: `Ts` keeps the whole `tuple[int, ...]` and `U`
  // takes its element type `int`.
  auto spread = specialize_nontypeddict_to_classtype(v, {unpack(World::tuple_of(world.int_()))},
                                                     TextRange{0, 1}, ctx, ctx.errors());
  EXPECT_EQ(display_string(spread.targs().args()[0]), "tuple[int, ...]");
  EXPECT_EQ(display_string(spread.targs().args()[1]), "int");
  EXPECT_TRUE(ctx.take_messages().empty());

  // A bare TypeVarTuple must be unpacked.
  Quantified ts = tvt("Ts2");
  Class only = ctx.define("Only", {tvt("Ts")});
  (void)apply(only, {ts.to_type()});
  EXPECT_EQ(ctx.take_messages(), std::vector<std::string>{"`TypeVarTuple` must be unpacked"});
}

TEST_F(TargsTest, ParamSpecs) {
  Class c = ctx.define("C", {pspec("P")});
  // As the only parameter, a ParamSpec takes the whole list: `int` and `str` become one
  // parameter-list value, not two arguments.
  auto ct = specialize_nontypeddict_to_classtype(c, {world.int_(), world.str()}, TextRange{0, 1},
                                                 ctx, ctx.errors());
  EXPECT_TRUE(ct.targs().args()[0].is(TypeKind::ParamSpecValue));
  EXPECT_TRUE(ctx.take_messages().empty());

  Class two = ctx.define("Two", {tvar("T"), pspec("P")});
  // Beside another parameter, `P` matches a single argument. `str` is no ParamSpec form, so it is
  // reported and replaced by `...`.
  auto bad = specialize_nontypeddict_to_classtype(two, {world.int_(), world.str()}, TextRange{0, 1},
                                                  ctx, ctx.errors());
  EXPECT_TRUE(bad.targs().args()[1].is(TypeKind::Ellipsis));
  EXPECT_EQ(ctx.take_messages(),
            std::vector<std::string>{"Expected a valid ParamSpec expression, got `str`"});
}

// Arguments rejected for a TypeVar: (argument, message).
TEST_F(TargsTest, RejectedTypeVarArguments) {
  Class c = ctx.define("C", {tvar("T")});
  Quantified p = pspec("P");
  struct Case {
    Type arg;
    std::string message;
  };
  // The last case is written as one argument but unpacks to two, since arity is counted after a
  // fixed-length tuple is expanded.
  std::vector<Case> cases = {
      {Type::ellipsis(), "`...` cannot be used for type parameter"},
      {p.to_type(), "`ParamSpec` cannot be used for type parameter"},
      {tvt("Ts").to_type(), "`TypeVarTuple` must be unpacked"},
      {unpack(World::tuple({world.int_(), world.str()})),
       "Expected 1 type argument for `C`, got 2"},
  };
  for (const auto &k : cases) {
    Type t = specialize_impl(c, {k.arg}, TextRange{0, 1}, true, ctx, ctx.errors());
    EXPECT_EQ(ctx.take_messages(), std::vector<std::string>{k.message})
        << display_string(Type(k.arg));
    // Whatever was rejected, the result holds one argument for the one parameter, so it can still
    // be indexed by parameter.
    EXPECT_EQ(t.get<TypeKind::ClassType>().targs().size(), 1u);
  }
}

TEST_F(TargsTest, BoundsAreChecked) {
  Quantified t = tvar("T");
  t.restriction = Restriction::bound(world.int_());
  Class c = ctx.define("C", {t});
  // A bound violation is only reported: `str` stays as the argument rather than turning into
  // `Unknown`.
  EXPECT_EQ(apply(c, {world.str()}), "C[str]");
  EXPECT_EQ(ctx.take_messages().size(), 1u);
  EXPECT_EQ(apply(c, {world.int_()}), "C[int]");
  EXPECT_TRUE(ctx.take_messages().empty());
}

TEST_F(TargsTest, PromotionReportsMissingDefaults) {
  Class c = ctx.define("C", {tvar("T", world.int_()), tvar("U")});
  Type t = promote_impl(c, TextRange{0, 1}, ctx, ctx.errors());
  EXPECT_EQ(display_string(t), "C[int, Unknown]");
  EXPECT_EQ(ctx.take_messages(),
            std::vector<std::string>{
                "Cannot determine the type parameter `U` for generic class `C[T, U]`"});
  EXPECT_EQ(display_string(promote_silently(c, ctx)), "C[int, Unknown]");
  EXPECT_TRUE(ctx.take_messages().empty());

  Class v = ctx.define("V", {tvt("Ts"), pspec("P")});
  ClassType pv = promote_nontypeddict_silently_to_classtype(v, ctx);
  // The gradual form depends on the kind of parameter: an unbounded tuple of `Unknown` here, `...`
  // for the ParamSpec.
  EXPECT_EQ(display_string(pv.targs().args()[0]), "tuple[Unknown, ...]");
  EXPECT_TRUE(pv.targs().args()[1].is(TypeKind::Ellipsis));

  EXPECT_EQ(display_string(instantiate(c, ctx)), "C[T, U]");
  Class plain = ctx.define("Plain");
  EXPECT_FALSE(targs_of_tparams(plain, ctx));
  EXPECT_EQ(display_string(promote_impl(plain, TextRange{0, 1}, ctx, ctx.errors())), "Plain");
}

} // namespace
} // namespace torvane

namespace torvane {
namespace {

TEST_F(TargsTest, FiftyParametersWithChainedDefaults) {
  // T0 has no default; each later Ti defaults to list[T(i-1)].
  std::vector<Quantified> ps;
  ps.push_back(tvar("T0"));
  for (int i = 1; i < 50; ++i)
    ps.push_back(tvar("T" + std::to_string(i), world.list(ps.back().to_type())));
  Class c = ctx.define("Wide", ps);
  ClassType ct =
      specialize_nontypeddict_to_classtype(c, {world.int_()}, TextRange{0, 1}, ctx, ctx.errors());
  ASSERT_EQ(ct.targs().size(), 50u);
  // Each default is resolved from the one before: `T0` = `int`, `T1` = `list[int]`, `T2` =
  // `list[list[int]]`.
  EXPECT_EQ(display_string(ct.targs().args()[2]), "list[list[int]]");
  EXPECT_TRUE(ctx.take_messages().empty());
  std::vector<Type> all(50, world.str());
  ClassType full = specialize_nontypeddict_to_classtype(c, all, TextRange{0, 1}, ctx, ctx.errors());
  // Explicit arguments leave no default in use, so the last one is plain `str` and not a list
  // nested 49 deep.
  EXPECT_EQ(display_string(full.targs().args()[49]), "str");
  EXPECT_TRUE(ctx.take_messages().empty());
}

} // namespace
} // namespace torvane
