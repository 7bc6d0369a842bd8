/*
 * Checks the parameter list computed for a class, the messages reported for misuse, and the
 * collection of parameters bound inside types. `run` computes the list for a class named `C` and
 * flattens it to names, each followed by a space, so an expectation such as "T U " checks order as
 * well as content. Errors collect in the context shared by a whole test, so messages are taken
 * after each scenario that reports any.
 */
#include "lib/alt/class/tparams.h"
#include "lib/alt/queries/testing/fake_solver_queries.h"

#include <gtest/gtest.h>

namespace torvane {
namespace {

using testing::FakeSolverQueries;
using testing::World;

class TParamsTest : public ::testing::Test {
protected:
  // Must stay the first member: members are initialized in declaration order, and the context and
  // the parameters below are built from it.
  World world;
  FakeSolverQueries ctx{world};
  Quantified t = world.tparam("T");
  Quantified u = world.tparam("U");
  Quantified s = world.tparam("S");

  // The argument text is set to the parameter's name, which is what the duplicate message quotes.
  static GenericBase generic(std::vector<Quantified> qs,
                             GenericBaseKind kind = GenericBaseKind::Generic) {
    GenericBase b{kind, {}, TextRange{0, 1}};
    for (const auto &q : qs) b.args.push_back({q.to_type(), TextRange{0, 1}, q.name.str()});
    return b;
  }
  static std::vector<LegacyTypeParameterLookup> legacy(std::vector<Quantified> qs) {
    std::vector<LegacyTypeParameterLookup> out;
    for (auto &q : qs) out.push_back(LegacyTypeParameterLookup::parameter(q));
    return out;
  }
  std::string names(const std::vector<Quantified> &qs) {
    std::string out;
    for (const auto &q : qs) out += q.name.str() + " ";
    return out;
  }
  // Overwrites the name, so callers leave the first initializer empty.
  std::string run(ClassTParamsInputs in) {
    in.name = Identifier(Name("C"), TextRange{0, 1});
    return names(calculate_class_tparams(in, ctx.errors()));
  }
};

TEST_F(TParamsTest, SourcesAndOrder) {
  // Generic[T, U]
  EXPECT_EQ(run({{}, {}, legacy({t, u}), {generic({t, u})}}), "T U ");
  // Base[U], Generic[T, U]: the Generic order wins.
  EXPECT_EQ(run({{}, {}, legacy({u, t}), {generic({t, u})}}), "T U ");
  // Base[T, U] alone.
  EXPECT_EQ(run({{}, {}, legacy({t, u}), {}}), "T U ");
  // Covers the three runs above, none of which may report anything.
  EXPECT_TRUE(ctx.take_messages().empty());
  // Base[S], Generic[T].
  EXPECT_EQ(run({{}, {}, legacy({s, t}), {generic({t})}}), "T S ");
  // `S` is reported because `Generic` gives an explicit list without it, yet it stays in the
  // result after `T`.
  EXPECT_EQ(ctx.take_messages(),
            std::vector<std::string>{
                "Class `C` uses type variables not specified in `Generic` or `Protocol` base"});
  // Names that are not parameters are ignored.
  auto not_param = LegacyTypeParameterLookup::not_parameter(world.int_());
  EXPECT_EQ(run({{}, {}, {not_param}, {}}), "");
}

TEST_F(TParamsTest, Misuse) {
  // The second `T` is dropped after the report, so the list holds it once.
  EXPECT_EQ(run({{}, {}, legacy({t}), {generic({t, t})}}), "T ");
  EXPECT_EQ(ctx.take_messages(),
            std::vector<std::string>{"Duplicated type parameter declaration `T`"});

  // The message shows the evaluated type, not the argument's source text.
  GenericBase bad{GenericBaseKind::Generic, {{world.int_(), TextRange{0, 1}, "int"}}, {}};
  EXPECT_EQ(run({{}, {}, {}, {bad}}), "");
  EXPECT_EQ(ctx.take_messages(), std::vector<std::string>{"Expected a type variable, got `int`"});

  GenericBase errored{GenericBaseKind::Generic, {{Type::any_error(), TextRange{0, 1}, "X"}}, {}};
  EXPECT_EQ(run({{}, {}, {}, {errored}}), "");
  EXPECT_TRUE(ctx.take_messages().empty());

  // Each parameter is named by one of the bases, so neither is left over and only the message
  // about using both bases appears.
  EXPECT_EQ(run({{}, {}, legacy({t, u}), {generic({t}), generic({u}, GenericBaseKind::Protocol)}}),
            "T U ");
  EXPECT_EQ(ctx.take_messages(),
            std::vector<std::string>{
                "Class `C` specifies type parameters in both `Generic` and `Protocol` bases"});

  // A scoped parameter named in Generic is not a legacy variable.
  EXPECT_EQ(run({{}, {t}, {}, {generic({t})}}), "T ");
  // `T` is in the result through the scoped list; the `Generic` argument only causes the message.
  EXPECT_EQ(ctx.take_messages(), std::vector<std::string>{"Redundant type parameter declaration"});
}

TEST_F(TParamsTest, ForallParametersAnywhereInsideAType) {
  // Hides the fixture helper of the same name; this one makes a function type that binds `q` and
  // uses it as both parameter and return type.
  auto generic = [&](const Quantified &q, std::string_view name) {
    Type f = World::fn({World::pos("x", q.to_type())}, q.to_type(), name);
    return Forallable(f.get<TypeKind::Function>()).forall(TParams::make({q}));
  };
  const Type gt = generic(t, "f");
  const Type gu = generic(u, "g");
  struct Case {
    const char *what;
    Type ty;
    std::string expected;
  };
  // In the union case `T` is bound twice but listed once. In the overload case the first signature
  // is the bare body of `gt`: it mentions `T` without binding it, so only `U` is expected.
  std::vector<Case> cases = {
      {"a generic function", gt, "T "},
      {"a plain type", world.int_(), ""},
      {"nested in a list", world.list(gt), "T "},
      {"two generics in a union, once each",
       Type::make<TypeKind::Union>(Union({gt, gu, world.list(gt)})), "T U "},
      {"a free variable is not bound", world.list(s.to_type()), ""},
      {"an overload's generic signature",
       Overload({OverloadType(gt.get<TypeKind::Forall>().body.function()),
                 OverloadType(Forall<Function>{TParams::make({u}),
                                               gu.get<TypeKind::Forall>().body.function()})},
                gt.get<TypeKind::Forall>().body.function().metadata)
           .to_type(),
       "U "},
  };
  for (const Case &c : cases) {
    // A fresh list per case is needed because the collector appends to what is already there.
    std::vector<Quantified> out;
    collect_forall_tparams(c.ty, out);
    EXPECT_EQ(names(out), c.expected) << c.what;
  }
}

} // namespace
} // namespace torvane
