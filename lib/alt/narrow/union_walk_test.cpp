/*
 * Pins down what the union walk hands to its operation, in which order and how often, and how
 * distribution joins the mapped results. The tests build types over hand-made classes in a fake
 * solving context and compare the visited members with exact lists, so a lost, extra or reordered
 * visit fails. The solver-variable case first gives the variable a bound, because the walk forces
 * it on reaching it.
 */
#include "lib/alt/narrow/narrowing.h"
#include "lib/alt/queries/testing/fake_solver_queries.h"
#include "types/type_ops.h"

#include <gtest/gtest.h>

namespace torvane::narrow {
namespace {

using torvane::testing::FakeSolverQueries;

// Repeats are kept in the list, so a member visited twice shows up as a mismatch.
std::vector<Type> walk_members(Narrowing &n, const Type &t) {
  std::vector<Type> seen;
  n.map_over_union(t, [&](const Type &m) { seen.push_back(m); });
  return seen;
}

TEST(UnionWalk, MembersReachTheOperationInOrder) {
  FakeSolverQueries cx;
  Narrowing n = cx.narrowing();
  auto &w = cx.world();
  Class a = cx.fake_answers().define("A");
  Class b = cx.fake_answers().define("B");
  Type ia = w.instance(a), ib = w.instance(b);
  Type u = cx.solver().heap().mk_union({w.int_(), w.str()});

  struct Case {
    std::string name;
    Type input;
    std::vector<Type> expected;
  };
  // Never is dropped only outside type[...]: int | Never gives just int, while type[A | Never]
  // gives type[A] and type[Never], because split members skip the Never test.
  std::vector<Case> cases = {
      {"plain type reaches it once", w.int_(), {w.int_()}},
      {"union members in stored order", u, {w.int_(), w.str()}},
      {"Never is skipped", Type::never(), {}},
      {"Never inside a union is skipped",
       cx.solver().heap().mk_union({w.int_(), Type::never()}),
       {w.int_()}},
      {"type[A | B] is split",
       type_of(cx.solver().heap().mk_union({ia, ib})),
       {type_of(ia), type_of(ib)}},
      {"type[A] stays whole", type_of(ia), {type_of(ia)}},
      {"type[Never] inside a split type",
       type_of(cx.solver().heap().mk_union({ia, Type::never()})),
       {type_of(ia), type_of(Type::never())}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(walk_members(n, c.input), c.expected);
  }
}

TEST(UnionWalk, SolvedVariablesAreLookedThroughAndRepeatsSkipped) {
  FakeSolverQueries cx;
  Narrowing n = cx.narrowing();
  auto &w = cx.world();
  Quantified t = w.tparam("T");
  auto [vars, ty] = cx.solver().fresh_quantified(std::span<const Quantified>(&t, 1), t.to_type(),
                                                 cx.solver().uniques());
  // Solving T to int: int | T reaches the operation once with int.
  ASSERT_TRUE(cx.solver()
                  .add_var_bound(vars[0], w.int_(), false,
                                 [](const Type &, const Type &) { return SubsetResult::ok(); })
                  .is_ok());
  // The plain int is remembered first; the variable is then forced to int, found in the same set
  // and not visited again.
  Type u = cx.solver().heap().mk_union({w.int_(), ty});
  EXPECT_EQ(walk_members(n, u), std::vector<Type>{w.int_()});
}

TEST(UnionWalk, DistributeJoinsAndPairsFollowTheOuterOrder) {
  FakeSolverQueries cx;
  Narrowing n = cx.narrowing();
  auto &w = cx.world();
  Class a = cx.fake_answers().define("A"), b = cx.fake_answers().define("B");
  Class c = cx.fake_answers().define("C"), d = cx.fake_answers().define("D");
  Type left = cx.solver().heap().mk_union({w.instance(a), w.instance(b)});
  Type right = cx.solver().heap().mk_union({w.instance(c), w.instance(d)});
  std::vector<std::string> pairs;
  // Each inner call starts a walk with its own set of seen members, so C and D are visited again
  // for B after A has used them.
  n.distribute_over_union(left, [&](const Type &l) {
    return n.distribute_over_union(right, [&](const Type &r) {
      pairs.push_back(fmt::format("{}{}", l, r));
      return r;
    });
  });
  EXPECT_EQ(pairs, (std::vector<std::string>{"AC", "AD", "BC", "BD"}));

  // Not a union: the operation's result comes back unchanged; Never gives Never unvisited.
  EXPECT_EQ(n.distribute_over_union(w.int_(), [&](const Type &) { return w.str(); }), w.str());
  bool called = false;
  // Never does not take the direct mapping path; its walk visits nothing, and joining an empty
  // list gives Never.
  EXPECT_TRUE(n.distribute_over_union(Type::never(), [&](const Type &m) {
                 called = true;
                 return m;
               }).is_never());
  EXPECT_FALSE(called);
}

} // namespace
} // namespace torvane::narrow
