/*
 * Checks the choice of a metaclass by running small invented hierarchies through candidate
 * collection and selection, then comparing the winner's display string and the exact messages. The
 * fixture's helpers build metaclasses and classes that carry them, and `chosen` joins the two
 * steps under test. Messages gather in the shared context until `take_messages` empties it, so
 * each check must drain its own reports before the next one.
 */
#include "lib/alt/class/metaclass.h"
#include "lib/alt/queries/testing/fake_solver_queries.h"

#include <gtest/gtest.h>

namespace torvane {
namespace {

using testing::FakeSolverQueries;
using testing::World;

class MetaclassTest : public ::testing::Test {
protected:
  World world;
  // Built from `world`, so it has to be declared after it: members are initialized in declaration
  // order.
  FakeSolverQueries ctx{world};
  TextRange r{0, 1};

  // Without a base the new class derives from `type`, which it needs in order to pass the subclass
  // check on an explicit metaclass.
  Class meta(std::string_view name, std::optional<Class> base = std::nullopt) {
    Class m = ctx.define(name);
    ctx.set_bases(m, {base ? ClassType(*base) : world.stdlib().builtins_type()});
    return m;
  }
  // Writes the metaclass straight into the metadata, so none of the selection code runs for this
  // class.
  Class with_meta(std::string_view name, const Class &m) {
    Class c = ctx.define(name);
    ctx.metadata(c).metaclass = Metaclass{ClassType(m), false};
    return c;
  }
  std::vector<BaseClassParseResult> parsed(std::vector<Class> bases) {
    std::vector<BaseClassParseResult> out;
    for (const auto &b : bases)
      out.push_back(parse_base_class(ClassType(b).to_type(), r, false, ctx));
    return out;
  }
  // Gives "none" when no metaclass is chosen. No base is marked as a `Protocol` form, so that path
  // is not exercised here.
  std::string chosen(const Class &cls, std::optional<Class> explicit_meta,
                     std::vector<Class> bases) {
    std::optional<ExplicitMetaclass> e;
    if (explicit_meta) e = ExplicitMetaclass{ClassType(*explicit_meta).to_type(), r};
    auto m = choose_metaclass(cls, e, metaclass_candidates(parsed(bases), {}, false, nullptr), ctx,
                              ctx.errors());
    return m ? display_string(m->metaclass) : "none";
  }
};

TEST_F(MetaclassTest, MostDerivedWins) {
  Class m1 = meta("Meta1");
  Class m2 = meta("Meta2");
  Class m3 = meta("Meta3", m1);
  Class a = with_meta("A", m1);
  Class b = with_meta("B", m2);
  Class a3 = with_meta("A3", m3);
  Class c = ctx.define("C");
  EXPECT_EQ(chosen(c, m3, {a}), "Meta3");
  // The explicit `Meta1` is only the starting point: `Meta3` from `A3` derives from it and
  // replaces it.
  EXPECT_EQ(chosen(c, m1, {a3}), "Meta3");
  EXPECT_EQ(chosen(c, std::nullopt, {a, a3}), "Meta3");
  EXPECT_EQ(chosen(c, std::nullopt, {}), "none");
  EXPECT_TRUE(ctx.take_messages().empty());

  // `Meta1` and `Meta2` are unrelated, so the one met first stays as the result beside the report.
  EXPECT_EQ(chosen(c, std::nullopt, {a, b}), "Meta1");
  EXPECT_EQ(ctx.take_messages(),
            std::vector<std::string>{"Class `C` has metaclass `Meta1` from base class `A` which is "
                                     "not compatible with metaclass `Meta2` from base class `B`"});
  // An explicit metaclass has no base name, so the message leaves out the first "from base class"
  // part.
  EXPECT_EQ(chosen(c, m2, {a}), "Meta2");
  EXPECT_EQ(ctx.take_messages(),
            std::vector<std::string>{"Class `C` has metaclass `Meta2` which is not compatible with "
                                     "metaclass `Meta1` from base class `A`"});
}

TEST_F(MetaclassTest, ExplicitMetaclassChecks) {
  Class c = ctx.define("C");
  Class not_meta = ctx.define("NotMeta");
  EXPECT_EQ(chosen(c, not_meta, {}), "none");
  EXPECT_EQ(ctx.take_messages(),
            std::vector<std::string>{
                "Metaclass of `C` has type `NotMeta` which is not a subclass of `type`"});

  auto odd = choose_metaclass(c, ExplicitMetaclass{World::lit(1), r}, {}, ctx, ctx.errors());
  EXPECT_FALSE(odd);
  EXPECT_EQ(ctx.take_messages(),
            std::vector<std::string>{
                "Metaclass of `C` has type `Literal[1]` that is not a simple class type"});
  // `type[Any]` gives no metaclass and, unlike the literal above, no message either.
  EXPECT_FALSE(choose_metaclass(c, ExplicitMetaclass{World::type_of(Type::any_explicit()), r}, {},
                                ctx, ctx.errors()));
  EXPECT_TRUE(ctx.take_messages().empty());

  Class abcmeta = world.cls("abc", "ABCMeta");
  ctx.set_bases(abcmeta, {world.stdlib().builtins_type()});
  auto m = choose_metaclass(c, ExplicitMetaclass{ClassType(abcmeta).to_type(), r}, {}, ctx,
                            ctx.errors());
  ASSERT_TRUE(m);
  // Both sides depend on whether the fake `ABCMeta` counts as the known class, so the check holds
  // in either case.
  EXPECT_EQ(m->is_explicitly_abstract, abcmeta.has_known_class(KnownClass::Abc_ABCMeta));
  EXPECT_TRUE(metaclass_extends_abcmeta(m->metaclass, ctx) ==
              abcmeta.has_known_class(KnownClass::Abc_ABCMeta));
}

TEST_F(MetaclassTest, GenericMetaclassIsMadeGradual) {
  Quantified t = world.tparam("T");
  Class gm = ctx.define("GMeta", {t});
  ctx.set_bases(gm, {world.stdlib().builtins_type()});
  Class c = ctx.define("C");
  auto m = choose_metaclass(c, ExplicitMetaclass{ctx.own(gm).to_type(), r}, {}, ctx, ctx.errors());
  ASSERT_TRUE(m);
  // The argument is still a variable when the unbound check runs, which gives the message, and
  // becomes `Unknown` only in the returned metaclass.
  EXPECT_EQ(display_string(m->metaclass), "GMeta[Unknown]");
  EXPECT_EQ(ctx.take_messages(),
            std::vector<std::string>{"Metaclass may not be an unbound generic"});
}

} // namespace
} // namespace torvane
