/*
 * Checks linearization by defining small hierarchies in a fake context, asking it for a class's
 * answer and comparing the displayed order, the completeness flag and the messages. The cases run
 * from plain merges and cycles through substituted type arguments to a chain of two thousand
 * classes. Bases must be set before a class's answer is asked for, and messages stay in the
 * context until `take_messages` removes them.
 */
#include "lib/alt/class/mro.h"
#include "lib/alt/queries/testing/fake_solver_queries.h"

#include <gtest/gtest.h>

namespace torvane {
namespace {

using testing::FakeSolverQueries;
using testing::World;

class MroTest : public ::testing::Test {
protected:
  World world;
  FakeSolverQueries ctx{world};

  // Bases are passed without type arguments; tests that need arguments call `ctx.set_bases`
  // themselves.
  Class define(std::string_view name, std::vector<Class> bases = {}) {
    Class c = ctx.define(name);
    std::vector<ClassType> types;
    for (const auto &b : bases) types.push_back(ClassType(b));
    ctx.set_bases(c, std::move(types));
    return c;
  }
  std::string mro(const Class &c) { return display_string(*ctx.get_mro_for_class(c)); }
};

// Plain hierarchies: (bases written, expected order, complete, expected messages).
TEST_F(MroTest, LinearizationTable) {
  Class a = define("A");
  Class b = define("B", {a});
  Class c = define("C", {a});
  Class d = define("D", {b, c});
  EXPECT_EQ(mro(a), "[]");
  EXPECT_EQ(mro(b), "[A]");
  // The sequences are [B, A], [C, A] and the written bases [B, C]. After B, the head A is still in
  // the tail of [C, A], so C goes first and A last.
  EXPECT_EQ(mro(d), "[B, C, A]");
  EXPECT_TRUE(ctx.get_mro_for_class(d)->linearization_complete());

  // X(A2, B2) where A2 derives from B2: fine.
  Class b2 = define("B2");
  Class a2 = define("A2", {b2});
  Class x = define("X", {a2, b2});
  EXPECT_EQ(mro(x), "[A2, B2]");
  EXPECT_TRUE(ctx.take_messages().empty());

  // Y(B2, A2): every head is in some tail.
  Class y = define("Y", {b2, a2});
  auto y_mro = ctx.get_mro_for_class(y);
  // The sequences are [B2], [A2, B2] and [B2, A2]. B2 is in the tail of the second and A2 in that
  // of the third, so the merge stops before taking anything; the report names the head of the
  // first sequence left.
  EXPECT_EQ(display_string(*y_mro), "[]");
  EXPECT_FALSE(y_mro->linearization_complete());
  EXPECT_EQ(ctx.take_messages(),
            std::vector<std::string>{"Class `Y` has a nonlinearizable inheritance chain detected "
                                     "at `B2`"});

  // A failed merge makes every subclass incomplete.
  Class z = define("Z", {y});
  // With a single base nothing is merged: the base is put before its own linearization, and the
  // completeness flag is copied from it.
  EXPECT_EQ(mro(z), "[Y]");
  EXPECT_FALSE(ctx.get_mro_for_class(z)->linearization_complete());
}

TEST_F(MroTest, LongerDiamondsFollowC3) {
  // The classic example: O-free hierarchy of K1, K2, K3 over A..E.
  Class a = define("A"), b = define("B"), c = define("C"), d = define("D"), e = define("E");
  Class k1 = define("K1", {a, b, c});
  Class k2 = define("K2", {d, b, e});
  Class k3 = define("K3", {d, a});
  Class z = define("Z", {k1, k2, k3});
  // After K1, A waits because it is in the tail of [K3, D, A], and D waits for the same reason
  // until K3 is taken. That puts D before A, and B, C and E follow.
  EXPECT_EQ(mro(z), "[K1, K2, K3, D, A, B, C, E]");
}

TEST_F(MroTest, CyclesAreReportedOnce) {
  Class self = ctx.define("Self");
  ctx.set_bases(self, {ClassType(self)});
  // While Self is being computed, the answer for its base, Self again, counts as cyclic, which
  // makes the outer answer cyclic too.
  EXPECT_EQ(mro(self), "Cyclic");
  EXPECT_EQ(ctx.take_messages(),
            std::vector<std::string>{"Class `Self` inheriting from `Self` creates a cycle"});

  Class a = ctx.define("A");
  Class b = ctx.define("B");
  ctx.set_bases(a, {ClassType(b)});
  ctx.set_bases(b, {ClassType(a)});
  EXPECT_EQ(mro(a), "Cyclic");
  EXPECT_EQ(mro(b), "Cyclic");
  auto messages = ctx.take_messages();
  ASSERT_EQ(messages.size(), 2u);
  // Asking for A needs B first, so B's report comes first. Asking for B afterwards adds no third
  // message.
  EXPECT_EQ(messages[0], "Class `B` inheriting from `A` creates a cycle");
  EXPECT_EQ(messages[1], "Class `A` inheriting from `B` creates a cycle");
}

TEST_F(MroTest, SameShortNameIsQualified) {
  Class a1 = ctx.define("A", {}, "one");
  Class a2 = ctx.define("A", {}, "two");
  ctx.set_bases(a1, {ClassType(a2)});
  ctx.set_bases(a2, {ClassType(a1)});
  EXPECT_EQ(mro(a1), "Cyclic");
  auto messages = ctx.take_messages();
  ASSERT_FALSE(messages.empty());
  // Both classes display as `A`, so the message puts the module name in front of each.
  EXPECT_EQ(messages[0], "Class `two.A` inheriting from `one.A` creates a cycle");
}

TEST_F(MroTest, GenericAncestorsAreInstantiated) {
  Quantified t = world.tparam("T");
  Quantified u = world.tparam("U");
  Class base = ctx.define("Base", {t});
  Class mid = ctx.define("Mid", {u});
  // class Mid[U](Base[list[U]])
  ctx.set_bases(mid, {ctx.of(base, {world.list(u.to_type())})});
  Class leaf = ctx.define("Leaf");
  ctx.set_bases(leaf, {ctx.of(mid, {world.int_()})});
  // Mid's own ancestor is `Base[list[U]]`; the base `Mid[int]` maps U to `int`, which gives
  // `Base[list[int]]`.
  EXPECT_EQ(mro(leaf), "[Mid[int], Base[list[int]]]");

  // A generic class below a plain chain: the arguments reach only the generic ancestors, the
  // plain rest is shared; below it the chain shares everything. Each reads as a flat list.
  Class p0 = define("P0");
  Class p1 = define("P1", {p0});
  Class gen = ctx.define("Gen", {u});
  ctx.set_bases(gen, {ctx.of(base, {u.to_type()})});
  Class both = ctx.define("Both");
  ctx.set_bases(both, {ClassType(p1), ctx.of(gen, {world.str()})});
  Class sub = define("Sub", {both});
  Class subsub = ctx.define("SubSub");
  ctx.set_bases(subsub, {ClassType(sub)});
  // Two bases force a real merge: [P1, P0] is used up first, as P0 is in no other tail, and then
  // Gen and Base follow with `str` substituted.
  EXPECT_EQ(mro(both), "[P1, P0, Gen[str], Base[str]]");
  EXPECT_EQ(mro(sub), "[Both, P1, P0, Gen[str], Base[str]]");
  EXPECT_EQ(mro(subsub), "[Sub, Both, P1, P0, Gen[str], Base[str]]");
  Class over_plain = ctx.define("OverPlain", {u});
  ctx.set_bases(over_plain, {ClassType(p1)});
  Class inst = ctx.define("Inst");
  ctx.set_bases(inst, {ctx.of(over_plain, {world.int_()})});
  // `OverPlain[int]` has an argument, but P1 and P0 have nothing to substitute, so their segment
  // is shared as it is.
  EXPECT_EQ(mro(inst), "[OverPlain[int], P1, P0]");
  std::vector<std::string> names;
  for (const ClassType &a : ctx.get_mro_for_class(subsub)->ancestors())
    names.push_back(display_string(a));
  // The size is stored with the segments while the loop walks them, so this checks that the two
  // agree across segment borders.
  EXPECT_EQ(names.size(), ctx.get_mro_for_class(subsub)->ancestors().size());
  // Equal linearizations built apart compare equal; a different one does not.
  TypeEqCtx eq;
  ClassMro flat = ClassMro::resolved(ctx.get_mro_for_class(subsub)->ancestors().to_vector(), true);
  // `flat` shares no segment with the other side, so the ancestors are compared one by one. The
  // next check fails on length alone, six against five.
  EXPECT_TRUE(type_eq(flat, *ctx.get_mro_for_class(subsub), eq));
  EXPECT_FALSE(type_eq(flat, *ctx.get_mro_for_class(sub), eq));
}

TEST_F(MroTest, InconsistentTypeArgumentsKeepTheFirstInstance) {
  Quantified t = world.tparam("T");
  Class base = ctx.define("Base", {t});
  Class other = ctx.define("Other");
  ctx.set_bases(other, {ctx.of(base, {world.str()})});
  Class c = ctx.define("C");
  ctx.set_bases(c, {ClassType(other), ctx.of(base, {world.int_()})});
  // The merge compares classes and ignores arguments, so `Base[str]`, reached first through Other,
  // also uses up `Base[int]`. The mismatch is reported but the linearization goes on.
  EXPECT_EQ(mro(c), "[Other, Base[str]]");
  EXPECT_EQ(ctx.take_messages(),
            std::vector<std::string>{"Class `C` has inconsistent type arguments for base class "
                                     "`Base`: `Base[str]` and `Base[int]`"});
  // The same arguments twice are consistent.
  Class d = ctx.define("D");
  ctx.set_bases(d, {ClassType(other), ctx.of(base, {world.str()})});
  EXPECT_EQ(mro(d), "[Other, Base[str]]");
  EXPECT_TRUE(ctx.take_messages().empty());
}

TEST_F(MroTest, DeepChainStaysComplete) {
  Class prev = define("C0");
  // Each class adds one segment in front of its base's shared list instead of copying it, so the
  // chain also exercises the release of a long linked list.
  for (int i = 1; i < 2000; ++i) prev = define("C" + std::to_string(i), {prev});
  auto m = ctx.get_mro_for_class(prev);
  EXPECT_EQ(m->ancestors().size(), 1999u);
  EXPECT_TRUE(m->linearization_complete());
  EXPECT_EQ(m->ancestors().to_vector().back().cls().name(), Name("C0"));
  // Nothing in a chain of plain classes carries a type.
  size_t with_types = 0;
  m->for_each_ancestor_with_variables([&](const ClassType &) { ++with_types; });
  // Segments of plain classes have no arguments to visit, so the callback must not run at all.
  EXPECT_EQ(with_types, 0u);
}

TEST_F(MroTest, EqualityAndDebugForm) {
  Class a = define("A");
  Class b = define("B", {a});
  TypeEqCtx eq;
  // Both sides are the same object, so the walk ends at the first shared position.
  EXPECT_TRUE(type_eq(*ctx.get_mro_for_class(b), *ctx.get_mro_for_class(b), eq));
  // The kinds differ, which settles the result before any ancestors are read.
  EXPECT_FALSE(type_eq(*ctx.get_mro_for_class(b), ClassMro::cyclic(), eq));
  std::string s;
  debug_fmt(s, ClassMro::cyclic());
  EXPECT_EQ(s, "Cyclic");
}

} // namespace
} // namespace torvane
