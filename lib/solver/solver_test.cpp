// The variable store and the solver's operations on variables: creation, union-find, bounds,
// expansion and forcing, pinning, snapshots, call boundaries, finishing, overload branches,
// class type arguments, specialization errors and dimension solutions.

#include "lib/solver/solver.h"

#include "lib/error/collector.h"
#include "lib/solver/shapes/shape_hooks.h"
#include "lib/solver/subset.h"
#include "lib/solver/testing/cases.h"
#include "lib/solver/testing/fake_answers.h"
#include "types/quantified_ops.h"
#include "types/simplify.h"
#include "types/stdlib.h"
#include "types/type_ops.h"
#include "types/visit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace torvane {
namespace {

using testing::SubsetFixture;

std::string display_string_of(const Type &t) { return fmt::format("{}", t); }
using testing::World;

class SolverTest : public ::testing::Test {
protected:
  SubsetFixture f;
  // w and solver are references into f, and members are initialised in declaration order, so f has
  // to stay above them.
  World &w = f.world;
  Solver &solver = f.solver;

  Quantified tparam(std::string_view name, QuantifiedKind kind = QuantifiedKind::TypeVar) {
    return w.tparam(name, kind);
  }
  Var fresh(const Quantified &q) {
    // The braces view q as a one-element span. The result holds one variable per parameter, in
    // order, so index 0 is q's variable.
    return solver.fresh_quantified_vars({&q, 1}, solver.uniques())[0];
  }
  // The state is returned by value because the lock is a temporary that ends with this statement.
  // A caller that wants a reference into the state, such as its bounds, should first keep the copy
  // in a named local.
  Variable root(Var v) { return solver.lock_variables()->root_variable(v); }
  // A bound check that runs through a fresh `Subset`.
  SubsetResult bound(Var v, Type t, bool upper) {
    // Each call gets its own Subset, so nothing one check learnt can influence the next. The
    // lambda borrows s, which stays alive until add_var_bound has returned.
    Subset s = f.subset();
    return solver.add_var_bound(v, std::move(t), upper,
                                [&](const Type &a, const Type &b) { return s.is_subset_eq(a, b); });
  }
  Type var(Var v) { return Type::var(v); }
  Type u(std::vector<Type> ts) { return unions(std::move(ts), solver.heap()); }
};

// --- Store -----------------------------------------------------------------------------------

TEST_F(SolverTest, FreshQuantifiedWithoutParamsReturnsTheTypeUnchanged) {
  Type t = w.list(w.int_());
  // An empty parameter list leaves nothing to substitute, so the type comes back equal and the
  // store stays at size 0.
  auto [vars, out] = solver.fresh_quantified({}, t, solver.uniques());
  EXPECT_TRUE(vars.empty());
  EXPECT_EQ(out, t);
  EXPECT_EQ(solver.lock_variables()->size(), 0u);
}

TEST_F(SolverTest, FreshQuantifiedReplacesEachParameterByItsVariable) {
  Quantified t = tparam("T"), s = tparam("S");
  std::vector<Quantified> ps{t, s};
  auto [vars, out] =
      solver.fresh_quantified(ps, w.dict(t.to_type(), s.to_type()), solver.uniques());
  ASSERT_EQ(vars.size(), 2u);
  // Variables come back in the order of the parameters: vars[0] stands for T and vars[1] for S.
  // The fresh state is still Quantified, so bounds can be added to either one.
  EXPECT_EQ(out, w.dict(var(vars[0]), var(vars[1])));
  EXPECT_TRUE(root(vars[0]).is_quantified());
}

TEST_F(SolverTest, VariablesAreNumberedPerSolver) {
  Solver other;
  Var a = fresh(tparam("T"));
  Var b = other.fresh_unwrap(other.uniques());
  Var c = solver.fresh_unwrap(solver.uniques());
  // The counter belongs to the solver, not to the program. solver hands out 1, other then hands
  // out its own 1, and solver goes on with 2. Equal ids therefore do not mean equal variables once
  // two solvers are involved.
  EXPECT_EQ(a.id.get(), 1u);
  EXPECT_EQ(b.id.get(), 1u);
  EXPECT_EQ(c.id.get(), 2u);
}

// Two choices are made separately here: rank decides which variable becomes the root, while the
// state comes from the second argument's set. A caller that needs a particular state to survive
// must pass that variable second, whatever the ranks are. The set ends up rooted at b yet
// Recursive, which is the state c brought.
TEST_F(SolverTest, UnifyKeepsTheSecondStateAndMergesByRank) {
  Var a = solver.fresh_unwrap(solver.uniques());
  Var b = solver.fresh_partial_contained(solver.uniques(), TextRange{1, 2});
  Var c = solver.fresh_recursive(solver.uniques());
  {
    auto vars = solver.lock_variables();
    vars->unify(a, b); // equal ranks: b becomes the root, rank 1, with b's state
    EXPECT_EQ(vars->get_root(a), b);
    EXPECT_EQ(vars->get_node(b).rank(), 1u);
    EXPECT_EQ(vars->root_variable(a).kind(), Variable::Kind::PartialContained);
    vars->unify(b, c); // b has the higher rank: it stays the root but takes c's state
    EXPECT_EQ(vars->get_root(c), b);
    EXPECT_EQ(vars->root_variable(a).kind(), Variable::Kind::Recursive);
    // Unifying within one set changes nothing.
    vars->unify(a, c);
    EXPECT_EQ(vars->get_root(a), b);
    EXPECT_EQ(vars->root_variable(a).kind(), Variable::Kind::Recursive);
  }
}

TEST_F(SolverTest, RootLookupCompressesPaths) {
  std::vector<Var> vs;
  // All four variables are created before the guard below is taken, since creation writes to the
  // same store and the guard is held until the end of the test.
  for (int i = 0; i < 4; ++i) vs.push_back(solver.fresh_unwrap(solver.uniques()));
  auto vars = solver.lock_variables();
  // A chain: each earlier root becomes a link below a new root of equal rank... built by hand.
  vars->replace_node(vs[0], VariableNode::link(vs[1]));
  vars->replace_node(vs[1], VariableNode::link(vs[2]));
  vars->replace_node(vs[2], VariableNode::link(vs[3]));
  // The links run 0 to 1 to 2 to 3. One lookup from vs[0] returns vs[3] and also rewrites the
  // nodes it passed, so vs[0] and vs[1] now point straight at vs[3]. vs[2] already did.
  EXPECT_EQ(vars->get_root(vs[0]), vs[3]);
  EXPECT_EQ(vars->get_node(vs[0]).link_target(), vs[3]);
  EXPECT_EQ(vars->get_node(vs[1]).link_target(), vs[3]);
}

TEST_F(SolverTest, IntVarAndTypeVarUnifyOrder) {
  Variable tv = Variable::quantified(tparam("T"));
  Variable iv = Variable::quantified(tparam("N", QuantifiedKind::IntVar));
  Variable tv2 = Variable::quantified(tparam("U"));
  // Ids 10 and 11 were never created in a store. The function decides from the two states it is
  // handed, and the ids merely label the result.
  Var a{Unique(10)}, b{Unique(11)};
  // The pair puts the TypeVar first and the IntVar second, whichever way round they came in. Since
  // unify keeps the second state, passing the pair on in this order leaves the IntVar's state on
  // the joined set. Two TypeVars, or a side that is not Quantified, give no order at all.
  EXPECT_EQ(intvar_typevar_unify_order(a, iv, b, tv), std::make_optional(std::pair(b, a)));
  EXPECT_EQ(intvar_typevar_unify_order(a, tv, b, iv), std::make_optional(std::pair(a, b)));
  EXPECT_FALSE(intvar_typevar_unify_order(a, tv, b, tv2));
  EXPECT_FALSE(intvar_typevar_unify_order(a, Variable::unwrap(), b, iv));
  EXPECT_FALSE(intvar_typevar_unify_order(a, Variable::answer(w.int_()), b, iv));
  EXPECT_FALSE(intvar_typevar_unify_order(a, Variable::recursive(), b, iv));
}

TEST_F(SolverTest, NormalizeAnswerForKind) {
  // An IntVar can only hold a dimension, so str falls back to the gradual Int, while the literal 3
  // turns into the dimension 3. For a TypeVar the same str passes through untouched.
  EXPECT_EQ(normalize_answer_for_kind(QuantifiedKind::IntVar, w.str()), Int::gradual().to_type());
  EXPECT_EQ(normalize_answer_for_kind(QuantifiedKind::IntVar, World::lit(3)),
            Int::literal(3).to_type());
  EXPECT_EQ(normalize_answer_for_kind(QuantifiedKind::TypeVar, w.str()), w.str());
}

TEST_F(SolverTest, PartialAndQuantifiedQueries) {
  Var pc = solver.fresh_partial_contained(solver.uniques(), TextRange{0, 1});
  Var un = solver.fresh_unwrap(solver.uniques());
  Var q = fresh(tparam("T"));
  Var rec = solver.fresh_recursive(solver.uniques());
  // PartialContained and Unwrap count as partial; a Quantified variable and a Recursive one do
  // not.
  EXPECT_TRUE(solver.var_is_partial(pc));
  EXPECT_TRUE(solver.var_is_partial(un));
  EXPECT_FALSE(solver.var_is_partial(q));
  EXPECT_FALSE(solver.var_is_partial(rec));
  EXPECT_TRUE(solver.var_is_quantified(q));
  solver.lock_variables()->update(rec, Variable::answer(w.int_()));
  // rec goes second, so the joined set takes its answer int. The query on q looks at the root's
  // state, and q stops counting as quantified although it was never updated itself.
  solver.lock_variables()->unify(q, rec);
  EXPECT_FALSE(solver.var_is_quantified(q));
}

TEST_F(SolverTest, RecurseGuardsTheWholeSet) {
  Var a = solver.fresh_unwrap(solver.uniques());
  Var b = solver.fresh_unwrap(solver.uniques());
  solver.lock_variables()->unify(a, b);
  Recurser r;
  {
    // The guard is keyed by the root, not by the variable named in the call. While g is alive,
    // entering through b is refused because a and b share a root. Leaving the block destroys g and
    // releases the set, so the same entry then succeeds.
    auto g = solver.recurse(a, r);
    ASSERT_TRUE(g);
    EXPECT_FALSE(solver.recurse(b, r));
  }
  EXPECT_TRUE(solver.recurse(b, r));
}

TEST_F(SolverTest, DummyAndForeignVariablesAreFatal) {
  // EXPECT_DEATH runs its statement in a child process, so the abort does not end this test.
  // kVarZero is the dummy that for_display puts in place of an open variable, and it must never be
  // looked up in a store.
  EXPECT_DEATH(solver.var_is_partial(kVarZero), "unexpected Var::ZERO");
  Solver other;
  // This relies on solver having no variables yet: foreign gets id 1 from other, and solver's
  // store has no such entry. Creating a variable in solver beforehand would use up id 1 there as
  // well.
  Var foreign = other.fresh_unwrap(other.uniques());
  EXPECT_DEATH(solver.var_is_partial(foreign), "a variable has leaked from one module to another");
}

// --- Bounds ----------------------------------------------------------------------------------

TEST_F(SolverTest, BoundsOnVariablesWithoutBoundsAreIgnored) {
  Var ans = solver.fresh_unwrap(solver.uniques());
  solver.lock_variables()->update(ans, Variable::answer(w.str()));
  Var pc = solver.fresh_partial_contained(solver.uniques(), TextRange{0, 1});
  Var rec = solver.fresh_recursive(solver.uniques());
  for (Var v : {ans, pc, rec}) {
    Variable before = root(v);
    // Even the variable already answered with str reports success for a lower bound of int, and
    // its state stays as it was. An ok result from add_var_bound therefore does not prove that the
    // type was compared with anything.
    EXPECT_TRUE(bound(v, w.int_(), false).is_ok());
    EXPECT_EQ(root(v), before);
  }
}

TEST_F(SolverTest, LowerBoundsKeepTheWiderAndUpperBoundsTheNarrower) {
  struct Case {
    std::vector<Type> added;
    bool upper;
    std::vector<Type> expected;
  };
  // bool is a subtype of int, so as lower bounds int absorbs bool in either order, and as upper
  // bounds bool replaces int in either order. str and int are unrelated, so both stay, in the
  // order they were added.
  std::vector<Case> cases = {
      {{w.int_(), w.bool_()}, false, {w.int_()}},        {{w.bool_(), w.int_()}, false, {w.int_()}},
      {{w.str(), w.int_()}, false, {w.str(), w.int_()}}, {{w.int_(), w.bool_()}, true, {w.bool_()}},
      {{w.bool_(), w.int_()}, true, {w.bool_()}},
  };
  for (const auto &c : cases) {
    Var v = fresh(tparam("T"));
    for (const auto &t : c.added) EXPECT_TRUE(bound(v, t, c.upper).is_ok());
    // The copy needs a name here, because b refers into it and would dangle if root(v) were left
    // as a temporary.
    Variable rv = root(v);
    const Bounds &b = rv.bounds();
    EXPECT_EQ(c.upper ? b.upper : b.lower, c.expected);
  }
  Var v = fresh(tparam("T"));
  ASSERT_TRUE(bound(v, w.str(), false).is_ok());
  ASSERT_TRUE(bound(v, w.int_(), false).is_ok());
  // Lower bounds that could not be merged are joined when the variable is solved, giving str |
  // int.
  EXPECT_EQ(solver.force_var(v), u({w.str(), w.int_()}));
}

TEST_F(SolverTest, DetachedCopiesSolveWithoutTheirOriginals) {
  Var v = fresh(tparam("T"));
  ASSERT_TRUE(bound(v, w.int_(), false).is_ok());
  Var unwrap = solver.fresh_unwrap(solver.uniques());
  Var solved = fresh(tparam("S"));
  (void)solver.force_var(solved);
  std::vector<Var> copies;
  // copies is an output list: the function appends the variables it creates. The later calls
  // append nothing, which is why its size is still 1 after them.
  Type t = solver.detach_quantified_vars(w.dict(var(v), w.list(var(v))), copies, solver.uniques());
  // One copy per variable, used at each of its places, with the original's bounds.
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(t, w.dict(var(copies[0]), w.list(var(copies[0]))));
  EXPECT_EQ(root(copies[0]).bounds().lower, std::vector<Type>{w.int_()});
  // Only unsolved Quantified variables are copied.
  EXPECT_EQ(solver.detach_quantified_vars(w.list(var(unwrap)), copies, solver.uniques()),
            w.list(var(unwrap)));
  EXPECT_EQ(solver.detach_quantified_vars(var(solved), copies, solver.uniques()), var(solved));
  EXPECT_EQ(copies.size(), 1u);
  // Solving the copy leaves the original free to take a wider bound.
  ASSERT_TRUE(bound(copies[0], w.bool_(), false).is_ok());
  // bool fits under the copied lower bound int, so the copy is solved as int.
  EXPECT_EQ(solver.force_var(copies[0]), w.int_());
  // Had the copy's answer reached v, v would count as answered, this bound would be ignored and
  // forcing would give int. Getting float shows that v still had its own open bounds.
  ASSERT_TRUE(bound(v, w.float_(), false).is_ok());
  EXPECT_EQ(solver.force_var(v), w.float_());
}

TEST_F(SolverTest, AnInconsistentBoundFailsAndRecordsAnErrorAny) {
  Var v = fresh(tparam("T"));
  ASSERT_TRUE(bound(v, w.int_(), false).is_ok());
  // The lower bound int does not fit under str, so the call fails. The upper side then holds an
  // error Any instead of str, so the failed bound leaves a trace without the conflicting type
  // being kept.
  EXPECT_TRUE(bound(v, w.str(), true).is_err());
  EXPECT_EQ(root(v).bounds().upper, std::vector<Type>{Type::any_error()});
}

TEST_F(SolverTest, TypeVarTupleBoundsOfDifferentLengthsFailThePrecheck) {
  Var v = fresh(tparam("Ts", QuantifiedKind::TypeVarTuple));
  ASSERT_TRUE(bound(v, World::tuple({w.int_(), w.str()}), true).is_ok());
  // The variable already has a tuple of two as upper bound, and a tuple of one cannot agree with
  // it. The failure is of the general kind, with no detail about a particular element.
  SubsetResult r = bound(v, World::tuple({w.int_()}), true);
  ASSERT_TRUE(r.is_err());
  EXPECT_TRUE(r.error().is_other());
  // The same length passes the precheck and is compared (incomparable: appended).
  EXPECT_TRUE(bound(v, World::tuple({w.bytes(), w.bytes()}), true).is_ok());
  // The three entries are the first tuple, the one left behind by the failed call and the pair of
  // bytes.
  EXPECT_EQ(root(v).bounds().upper.size(), 3u);
}

// A lower bound wins over an upper one, as str does over object, unless it is only Any: then the
// upper bound int says more and is chosen. Any beside int is dropped, but Any alone is still an
// answer. With no bounds on either side there is no result, and the caller has to pick a fallback.
TEST_F(SolverTest, SolvingBounds) {
  struct Case {
    std::vector<Type> lower, upper;
    std::optional<Type> expected;
  };
  std::vector<Case> cases = {
      {{Type::any_explicit()}, {w.int_()}, w.int_()},
      {{Type::any_explicit()}, {}, Type::any_explicit()},
      {{Type::any_implicit(), w.int_()}, {}, w.int_()},
      {{w.str()}, {w.object()}, w.str()},
      {{}, {}, std::nullopt},
  };
  for (const auto &c : cases) {
    auto got = solver.solve_bounds(Bounds{c.lower, c.upper});
    EXPECT_EQ(got.has_value(), c.expected.has_value());
    // The comparison runs only when both sides hold a value, so a mismatch in presence is reported
    // above instead of dereferencing an empty optional.
    if (got && c.expected) {
      EXPECT_EQ(*got, *c.expected);
    }
  }
}

TEST_F(SolverTest, UnknownDimensionsAreDroppedOnlyWithTensorShapes) {
  // With tensor shapes the gradual dimension adds nothing beside the known 3 and is dropped. On
  // its own it is kept, so dropping never empties the list. Without the setting both go into a
  // plain union. The setting is given at construction, hence the second solver.
  std::vector<Type> side{Int::gradual().to_type(), Int::literal(3).to_type()};
  Solver shapes(SolverSettings{.tensor_shapes_available = true});
  EXPECT_EQ(shapes.solve_one_bounds(side), Int::literal(3).to_type());
  EXPECT_EQ(shapes.solve_one_bounds({Int::gradual().to_type()}), Int::gradual().to_type());
  EXPECT_EQ(solver.solve_one_bounds(side), u(side));
}

TEST_F(SolverTest, UnconstrainedTypeVarBound) {
  Quantified t = tparam("T");
  t.restriction = Restriction::bound(w.int_());
  Var v = fresh(t);
  // The declared bound int is returned until set_typevar_bound replaces it with bool. Once a real
  // lower bound has been added the variable is no longer unconstrained and the query gives
  // nothing. A parameter with constraints, or with no restriction, has no such bound to begin
  // with.
  EXPECT_EQ(solver.unconstrained_typevar_bound(v), w.int_());
  solver.set_typevar_bound(v, w.bool_());
  EXPECT_EQ(solver.unconstrained_typevar_bound(v), w.bool_());
  ASSERT_TRUE(bound(v, w.bool_(), false).is_ok());
  EXPECT_FALSE(solver.unconstrained_typevar_bound(v));
  Quantified c = tparam("C");
  c.restriction = Restriction::constraints({w.int_(), w.str()});
  EXPECT_FALSE(solver.unconstrained_typevar_bound(fresh(c)));
  EXPECT_FALSE(solver.unconstrained_typevar_bound(fresh(tparam("U"))));
  Var un = solver.fresh_unwrap(solver.uniques());
  // Setting a bound on a variable that is not a type parameter is a programming error and aborts,
  // unlike add_var_bound, which ignores variables that hold no bounds.
  EXPECT_DEATH(solver.set_typevar_bound(un, w.int_()), "only an unconstrained type variable");
}

TEST_F(SolverTest, ConsistencyChecksBothDirections) {
  TypeOrder order(f.answers);
  // Any is compatible with int in both directions, also inside the invariant argument of list. int
  // and str fail already in one direction.
  EXPECT_TRUE(solver.is_consistent(w.list(Type::any_explicit()), w.list(w.int_()), order).is_ok());
  EXPECT_TRUE(solver.is_consistent(Type::any_explicit(), w.int_(), order).is_ok());
  EXPECT_TRUE(solver.is_consistent(w.int_(), w.str(), order).is_err());
  // The relation is reflexive: a class counts as its own superclass.
  EXPECT_TRUE(order.has_superclass(w.stdlib().int_().cls(), w.stdlib().int_().cls()));
}

// --- Expansion -------------------------------------------------------------------------------

TEST_F(SolverTest, ExpansionCutsSelfReferences) {
  Var v = solver.fresh_unwrap(solver.uniques());
  solver.lock_variables()->update(v, Variable::answer(w.list(var(v))));
  // Expansion replaces v by list[v] once, then meets v again while still inside its answer and
  // puts the implicit Any there. The result is one list deep and not a tower that runs up to the
  // depth limit.
  EXPECT_EQ(solver.expand(var(v)), w.list(Type::any_implicit()));
}

TEST_F(SolverTest, ExpansionStopsAtDepthTwenty) {
  Type t = w.int_();
  for (int i = 0; i < 25; ++i) t = w.list(t);
  Type out = solver.expand(t);
  int depth = 0;
  const Type *cur = &out;
  // The walk follows the single argument of each list and ends at the first type that is not a
  // class. Of the 25 lists 20 survive, and the place of the 21st holds the implicit Any.
  while (const ClassType *c = cur->get_if<TypeKind::ClassType>()) {
    ++depth;
    cur = &c->targs().args()[0];
  }
  EXPECT_EQ(depth, 20);
  EXPECT_EQ(*cur, Type::any_implicit());
}

// A part shared by several types is met at different depths; what one expansion learnt of it
// must not decide another where the limit falls elsewhere in it.
TEST_F(SolverTest, ExpansionOfASharedPartDependsOnWhereItSits) {
  auto lists = [&](Type t, int n) {
    for (int i = 0; i < n; ++i) t = w.list(t);
    return t;
  };
  // The list levels above the first type that is not one, and that type.
  auto spine = [](const Type &t) {
    int depth = 0;
    const Type *cur = &t;
    while (const ClassType *c = cur->get_if<TypeKind::ClassType>()) {
      // int is a class type too, but it has no arguments. Without this stop the walk would read
      // the first element of an empty list.
      if (c->targs().empty()) break;
      ++depth;
      cur = &c->targs().args()[0];
    }
    return std::pair<int, Type>(depth, *cur);
  };
  Var v = solver.fresh_unwrap(solver.uniques());
  solver.lock_variables()->update(v, Variable::answer(w.int_()));
  struct Case {
    bool holds_var;
    int part_lists;
    std::vector<int> wraps;
  };
  // The order of the wraps matters. With 15 lists in the part, wrap 1 gives 16 levels and keeps
  // int, wrap 10 gives 25 and is cut to Any, and the second wrap 1 must give int again. Wraps 4
  // and 5 sit on either side of the limit, at 19 and 20 levels.
  const std::vector<Case> cases = {
      {false, 15, {1, 10, 1, 4, 5, 0, 4}}, {false, 15, {10, 1, 5, 4}}, {false, 19, {0, 1, 0}},
      {true, 15, {1, 10, 1, 5, 4}},        {true, 3, {30, 2}},
  };
  for (const Case &c : cases) {
    // The part is built once for all its wraps so that they share one record. Rebuilding it inside
    // the loop would take away the sharing that this test is about.
    const Type part = lists(c.holds_var ? var(v) : w.int_(), c.part_lists);
    for (int k : c.wraps) {
      SCOPED_TRACE(fmt::format("var {} part {} wraps {}", c.holds_var, c.part_lists, k));
      const int n = c.part_lists + k;
      auto [depth, leaf] = spine(solver.expand(lists(part, k)));
      EXPECT_EQ(depth, std::min(n, 20));
      // Following the variable to its answer takes one level of the limit too.
      EXPECT_EQ(leaf, n + (c.holds_var ? 1 : 0) < 20 ? w.int_() : Type::any_implicit());
    }
  }
}

TEST_F(SolverTest, ThreeStrengthsOfExpansion) {
  Var v = fresh(tparam("T"));
  ASSERT_TRUE(bound(v, w.int_(), false).is_ok());
  // The calls run from the weakest to the strongest. expand leaves the unsolved variable in place,
  // for_display shows what the bounds would give without storing it, and force_mut writes the
  // answer into the store. Forcing first would settle v and make the other two indistinguishable.
  EXPECT_EQ(solver.expand(w.list(var(v))), w.list(var(v)));
  EXPECT_EQ(solver.for_display(w.list(var(v))), w.list(w.int_()));
  EXPECT_TRUE(root(v).is_quantified());
  Type t = w.list(var(v));
  solver.force_mut(t);
  EXPECT_EQ(t, w.list(w.int_()));
  EXPECT_EQ(root(v).answer(), w.int_());
  // Without bounds, forcing gives the default, else the gradual form.
  Quantified d = tparam("D");
  d.default_ty = w.str();
  EXPECT_EQ(solver.force_var(fresh(d)), w.str());
  EXPECT_EQ(solver.force_var(fresh(tparam("E"))), Type::any_implicit());
}

TEST_F(SolverTest, ForcingPartialAndUnwrapVariables) {
  EXPECT_EQ(solver.force_var(solver.fresh_unwrap(solver.uniques())), Type::any_implicit());
  EXPECT_EQ(solver.force_var(solver.fresh_partial_contained(solver.uniques(), TextRange{0, 1})),
            Type::any_implicit());
  Var a = solver.fresh_unwrap(solver.uniques());
  solver.lock_variables()->update(a, Variable::answer(w.str()));
  // Forcing a variable that already has an answer returns it and leaves the state alone, so it can
  // be repeated freely.
  EXPECT_EQ(solver.force_var(a), w.str());
  EXPECT_EQ(root(a), Variable::answer(w.str()));
}

TEST_F(SolverTest, ExpansionSimplifies) {
  Var v = solver.fresh_unwrap(solver.uniques());
  solver.lock_variables()->update(v, Variable::answer(w.int_()));
  // Once v is replaced, both members are int, and the union collapses to the single type.
  EXPECT_EQ(solver.expand(w.heap().mk_union({w.int_(), var(v)})), w.int_());

  // Concatenate[int, P] with P a concrete list (str).
  Quantified p = tparam("P", QuantifiedKind::ParamSpec);
  Var pv = fresh(p);
  Type psv = Type::make<TypeKind::ParamSpecValue>(
      ParamList({Param::pos_only(std::nullopt, w.str(), Required::required())}));
  solver.lock_variables()->update(pv, Variable::answer(psv));
  // The prefix comes first and the solved parameter list is appended to it, so the result is an
  // ordinary callable taking (int, str), with no trace of the concatenation.
  Type c = w.heap().mk_callable_concatenate(
      {PrefixParam::pos_only(std::nullopt, w.int_(), Required::required())}, var(pv), w.bool_());
  Type expected = World::callable({Param::pos_only(std::nullopt, w.int_(), Required::required()),
                                   Param::pos_only(std::nullopt, w.str(), Required::required())},
                                  w.bool_());
  EXPECT_EQ(solver.expand(c), expected);

  // def f(*args: *tuple[int, str]) as two positional-only parameters.
  Type star = World::fn(
      {Param::varargs(Name("args"), w.heap().mk_unpack(World::tuple({w.int_(), w.str()})))},
      w.bool_());
  Type simplified = solver.expand(star);
  // items refers into simplified, so simplified has to remain a named local for as long as the
  // checks below use it.
  const auto &items = simplified.get<TypeKind::Function>().signature.params.param_list().items();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].kind(), Param::Kind::PosOnly);
  EXPECT_EQ(items[1].ty(), w.str());
}

// A type other holders keep is read again and again: each expansion must see the variables'
// answers of its moment, and a settled type comes back as the very record it was.
TEST_F(SolverTest, ASharedTypeExpandsAfreshEachTime) {
  const Type settled = w.list(w.int_());
  for (int i = 0; i < 2; ++i) {
    Type t = settled;
    EXPECT_TRUE(solver.expand_mut(t));
    // same_word compares identity, not structure: a type with nothing to replace must come back
    // without a new allocation. The second round repeats the check once the solver has already
    // seen the type.
    EXPECT_TRUE(t.same_word(settled));
  }
  Var v = solver.fresh_unwrap(solver.uniques());
  const Type open = w.list(var(v));
  Type before = open;
  // v has no answer yet, so the type is unchanged, but the call still returns false. If this
  // outcome were remembered as final, the answer stored below would go unseen.
  EXPECT_FALSE(solver.expand_mut(before));
  EXPECT_EQ(before, open);
  solver.lock_variables()->update(v, Variable::answer(w.str()));
  Type after = open;
  // The result is false here too, although str has fully replaced the variable. A false return
  // therefore does not mean that variables remain in the result; true was returned for the type
  // that held none from the start.
  EXPECT_FALSE(solver.expand_mut(after));
  EXPECT_EQ(after, w.list(w.str()));
}

// What the expansions of a module's solver remember of its types goes with the solver.
TEST_F(SolverTest, ADestroyedSolverHoldsNoneOfTheTypesItExpanded) {
  const Type kept = w.list(w.int_());
  auto holders = [&] {
    // The count is read straight from the shared record behind the type, which works because
    // list[int] is a type with a record of its own.
    return static_cast<const RefCounted *>(kept.payload_address())->ref_count();
  };
  const uint32_t before = holders();
  {
    // The inner block ends other's life before the count is read again. Each t is gone by then as
    // well, so a count above the starting value could only come from something the solver left
    // behind.
    Solver other;
    for (int i = 0; i < 2; ++i) {
      Type t = kept;
      other.expand_mut(t);
    }
  }
  EXPECT_EQ(holders(), before);
}

TEST_F(SolverTest, UnionsMergeModuleTypesOfOnePath) {
  Type ab = ModuleType::new_(Name("a"), {ModuleName::from_str("a.b")}).to_type();
  Type ac = ModuleType::new_(Name("a"), {ModuleName::from_str("a.c")}).to_type();
  Type x = ModuleType::new_(Name("x"), {ModuleName::from_str("x")}).to_type();
  // a.b and a.c are both reached through the name a, so they become one module type that lists two
  // modules. A module under another name stays a separate union member, and joining nothing gives
  // Never.
  Type joined = solver.unions({ab, ac}, nullptr);
  ASSERT_TRUE(joined.is(TypeKind::Module));
  EXPECT_EQ(joined.get<TypeKind::Module>().modules().size(), 2u);
  EXPECT_TRUE(solver.unions({ab, x}, nullptr).is_union());
  EXPECT_TRUE(solver.unions({}, nullptr).is_never());
}

// --- Pinning and sanitising ------------------------------------------------------------------

TEST_F(SolverTest, AnUnusedEmptyContainerIsReportedOnce) {
  Var v = solver.fresh_partial_contained(solver.uniques(), TextRange{4, 6});
  auto errors = solver.sanitize_vars({v});
  // The error carries the range given at creation, which is how the report finds the container's
  // place in the source. The variable is pinned to the implicit Any at the same time, and the
  // second call finds an answer and has nothing to report.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].kind, PinError::Kind::EmptyContainer);
  EXPECT_EQ(errors[0].range, (TextRange{4, 6}));
  EXPECT_EQ(root(v).answer(), Type::any_implicit());
  EXPECT_TRUE(solver.sanitize_vars({v}).empty());
}

TEST_F(SolverTest, AQuantifiedVariableReachingSanitisingIsAnInternalError) {
  Quantified t = tparam("T");
  t.default_ty = w.str();
  Var v = fresh(t);
  ASSERT_TRUE(bound(v, w.int_(), false).is_ok());
  // v is passed twice but reported once, because the first visit already gives it an answer. That
  // answer is the declared default str, even though the lower bound is int: this path does not
  // solve the bounds.
  auto errors = solver.sanitize_vars({v, v});
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].kind, PinError::Kind::UnfinishedQuantified);
  EXPECT_EQ(root(v).answer(), w.str());
}

TEST_F(SolverTest, SanitisingFollowsSolutions) {
  Var inner = solver.fresh_unwrap(solver.uniques());
  Var outer = solver.fresh_unwrap(solver.uniques());
  solver.lock_variables()->update(outer, Variable::answer(w.list(var(inner))));
  // outer already has an answer, so the walk goes on into list[inner] and pins inner as well.
  // Unlike an unused empty container, an Unwrap variable is pinned without an error.
  EXPECT_TRUE(solver.sanitize_vars({outer}).empty());
  EXPECT_TRUE(root(inner).is_answer());
  EXPECT_TRUE(root(inner).sanitized());
}

TEST_F(SolverTest, RecordRecursive) {
  Var p = solver.fresh_recursive(solver.uniques());
  // A recursive variable's own occurrence in its final type adds nothing, so int | p is recorded
  // as int. If the type is nothing but the variable itself, no member is left and the result is
  // Never.
  EXPECT_EQ(solver.record_recursive(p, w.heap().mk_union({w.int_(), var(p)})), w.int_());
  Var q = solver.fresh_recursive(solver.uniques());
  EXPECT_TRUE(solver.record_recursive(q, var(q)).is_never());
  Var r = solver.fresh_recursive(solver.uniques());
  solver.lock_variables()->update(r, Variable::answer(w.str()));
  // The first answer wins: r already holds str, so the int offered now is ignored and the stored
  // type is returned. Callers should use the returned type and not the one they passed in.
  EXPECT_EQ(solver.record_recursive(r, w.int_()), w.str());
}

// Final types that refer to each other in a ring still flatten: a variable met again while its
// own final type is being flattened adds nothing.
TEST_F(SolverTest, RecordRecursiveThroughARingOfFinalTypes) {
  Var c = solver.fresh_recursive(solver.uniques());
  Var d = solver.fresh_recursive(solver.uniques());
  solver.lock_variables()->update(c, Variable::answer(w.heap().mk_union({w.str(), var(d)})));
  solver.lock_variables()->update(d, Variable::answer(w.heap().mk_union({w.bytes(), var(c)})));
  Var p = solver.fresh_recursive(solver.uniques());
  // Flattening goes from int | c to str | d, from there to bytes | c, and then meets c again and
  // stops. The three plain members remain, with no variable among them.
  Type got = solver.record_recursive(p, w.heap().mk_union({w.int_(), var(c)}));
  EXPECT_EQ(display_string_of(got), "bytes | int | str");
  EXPECT_TRUE(collect_all_vars(got).empty());
}

TEST_F(SolverTest, EraseUnsolvedVariables) {
  Var a = solver.fresh_unwrap(solver.uniques());
  // The partial state is set by hand. In normal use it comes from finishing a call with first-use
  // inference, as FirstUseInferenceLeavesVariablesOpen shows.
  solver.lock_variables()->update(a, Variable::partial_quantified(tparam("T")));
  Var b = solver.fresh_unwrap(solver.uniques());
  solver.lock_variables()->update(b, Variable::partial_quantified(tparam("U")));
  Type t = w.heap().mk_union({w.int_(), var(a)});
  // An unsolved member is erased when the union also holds a known type, here int. The separate
  // simplifying step then reduces what is left to plain int.
  solver.erase_unsolved_variables(t);
  solver.simplify_mut(t);
  EXPECT_EQ(t, w.int_());
  Type both = w.heap().mk_union({var(a), var(b)});
  Type before = both;
  // With unsolved members alone, erasing them would leave an empty union, so the type is kept as
  // it is.
  solver.erase_unsolved_variables(both);
  EXPECT_EQ(both, before);
  // Deeper down too; a type without variables keeps its very payload.
  Type nested = w.list(w.heap().mk_union({w.int_(), var(a)}));
  solver.erase_unsolved_variables(nested);
  solver.simplify_mut(nested);
  EXPECT_EQ(nested, w.list(w.int_()));
  const Type plain = w.list(w.heap().mk_union({w.int_(), w.str()}));
  Type copy = plain;
  solver.erase_unsolved_variables(copy);
  EXPECT_TRUE(copy.same_word(plain));
}

TEST_F(SolverTest, SelfReferentialVariables) {
  Var a = fresh(tparam("T"));
  Var b = fresh(tparam("U"));
  solver.lock_variables()->unify(a, b);
  // Joining two variables into one set is not a self reference, so there is nothing to replace and
  // the result is empty.
  EXPECT_FALSE(solver.sanitize_self_referential_vars(w.list(var(a)), w.int_()));
  Var s = solver.fresh_unwrap(solver.uniques());
  solver.lock_variables()->update(s, Variable::answer(w.list(var(s))));
  // s is answered with a list of itself. The occurrence of s is replaced by the second argument,
  // which turns set[s] into set[int].
  EXPECT_EQ(solver.sanitize_self_referential_vars(w.set(var(s)), w.int_()), w.set(w.int_()));
}

// --- Snapshots -------------------------------------------------------------------------------

TEST_F(SolverTest, RestoreUndoesUnificationAndSolving) {
  Var a = fresh(tparam("T"));
  Var b = fresh(tparam("U"));
  ASSERT_TRUE(bound(a, w.int_(), false).is_ok());
  Var ab[] = {a, b};
  VarSnapshot s = solver.snapshot_exact_vars(ab);
  solver.lock_variables()->unify(a, b);
  // After this, a is a link to b and the set's answer is str. Restoring has to undo both the link
  // and the state: a gets its lower bound int back and b is an open parameter again, each in a set
  // of its own.
  solver.lock_variables()->update(b, Variable::answer(w.str()));
  Var created = solver.fresh_unwrap(solver.uniques());
  solver.restore_vars(std::move(s));
  {
    // The guard is limited to this block because root() below takes the lock itself.
    auto vars = solver.lock_variables();
    EXPECT_NE(vars->get_root(a), vars->get_root(b));
  }
  EXPECT_EQ(root(a).bounds().lower, std::vector<Type>{w.int_()});
  EXPECT_TRUE(root(b).is_quantified());
  // created was made after the snapshot and is still in the store. Restoring rewrites the saved
  // variables and does not cut the store back to its earlier size.
  EXPECT_TRUE(solver.lock_variables()->contains(created));
}

TEST_F(SolverTest, SnapshotOfALinkSavesItsRoot) {
  Var a = fresh(tparam("T"));
  Var b = fresh(tparam("U"));
  solver.lock_variables()->unify(a, b);
  Var la[] = {a};
  VarSnapshot s = solver.snapshot_exact_vars(la);
  // Updating a, which is a link, changes the state at its root b. The snapshot named only a, so
  // restoring a's link alone would leave int in b; the root's state has to be saved along with it.
  solver.lock_variables()->update(a, Variable::answer(w.int_()));
  solver.restore_vars(std::move(s));
  EXPECT_TRUE(root(b).is_quantified());
  EXPECT_EQ(solver.lock_variables()->get_root(a), b);
}

TEST_F(SolverTest, NewInstantiationErrors) {
  Var a = fresh(tparam("T"));
  EXPECT_FALSE(solver.has_new_instantiation_errors({}));
  Var la[] = {a};
  VarSnapshot s = solver.snapshot_exact_vars(la);
  EXPECT_FALSE(solver.has_new_instantiation_errors(s));
  solver.record_instantiation_error(
      a, TypeVarSpecializationError::bound(w.str(), w.int_(), Name("T")));
  // The question is answered relative to the snapshot: an error counts as new if it was recorded
  // after s was taken. With an empty snapshot there is nothing to compare, so the answer is no.
  // Restoring s also removes the recorded error.
  EXPECT_TRUE(solver.has_new_instantiation_errors(s));
  solver.restore_vars(std::move(s));
  EXPECT_FALSE(solver.instantiation_error(a));
}

TEST_F(SolverTest, ReachableSnapshotFollowsSolutions) {
  Var wv = solver.fresh_unwrap(solver.uniques());
  Var v = solver.fresh_unwrap(solver.uniques());
  solver.lock_variables()->update(v, Variable::answer(w.list(var(wv))));
  Type ts[] = {var(v)};
  VarSnapshot s = solver.snapshot_reachable_vars(ts);
  // Only v is named in the input, but its answer list[wv] is followed and wv is saved too. The
  // order is that of discovery, with v first.
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].first, v);
  EXPECT_EQ(s[1].first, wv);
}

TEST_F(SolverTest, PartialSortByVars) {
  Var v = solver.fresh_unwrap(solver.uniques());
  Var x = solver.fresh_unwrap(solver.uniques());
  auto sorted = solver.partial_sort_by_vars({var(v), w.int_(), w.list(var(x))});
  // Types without variables come first, since they are known already, and bare variables come
  // last. The input v, int, list[x] is thus reordered to int, list[x], v. Each type is paired with
  // the variables found in it.
  ASSERT_EQ(sorted.size(), 3u);
  EXPECT_EQ(sorted[0].first, w.int_());
  EXPECT_EQ(sorted[1].first, w.list(var(x)));
  EXPECT_EQ(sorted[1].second, std::vector<Var>{x});
  EXPECT_EQ(sorted[2].first, var(v));
}

// --- Call contexts and boundaries ------------------------------------------------------------

TEST_F(SolverTest, BoundaryQueries) {
  CallBoundary boundary;
  CallContext ctx;
  // Without a boundary the context answers with an empty set, so code outside a call can ask too.
  EXPECT_TRUE(ctx.free_quantified_vars_in_call().empty());
  ctx.boundary = &boundary;
  Var a = fresh(tparam("T"));
  Var b = fresh(tparam("U"));
  boundary.with_state([&](CallBoundaryState &s) {
    // The flag tells whether the variable is still free. An entry marked false stays in the map
    // but is left out of the query's result.
    s.captures.free_quantified.insert(a, true);
    s.captures.free_quantified.insert(b, false);
  });
  SmallSet<Var> free = ctx.free_quantified_vars_in_call();
  EXPECT_TRUE(free.contains(a));
  EXPECT_FALSE(free.contains(b));
  boundary.defer_quantified(QuantifiedHandle{});
  boundary.with_state([](CallBoundaryState &s) { EXPECT_TRUE(s.deferred.empty()); });
  (void)solver.finish_call_boundary(boundary, f.answers);
  boundary.defer_quantified(QuantifiedHandle{}); // an empty handle never touches the boundary
  EXPECT_DEATH(boundary.defer_quantified(QuantifiedHandle{{a}}),
               "a borrowed call boundary cannot have been consumed");
  EXPECT_DEATH((void)solver.finish_call_boundary(boundary, f.answers),
               "a call boundary can only be consumed once");
}

TEST_F(SolverTest, DroppingAnUnfinishedBoundaryIsFatal) {
  // The destructor enforces that each boundary is finished, so the tests that create one must call
  // finish_call_boundary even when they do not care about the outcome.
  EXPECT_DEATH({ CallBoundary b; }, "CallBoundary dropped without being consumed");
}

TEST_F(SolverTest, UnsolvedArgumentVarsAndCapturedVars) {
  Var a = fresh(tparam("T"));
  Var b = fresh(tparam("U"));
  Var c = fresh(tparam("V"));
  solver.lock_variables()->unify(a, c);
  solver.lock_variables()->update(b, Variable::answer(w.int_()));
  ActiveArgument arg{ArgumentKey::positional(0), {}, Polarity::Positive};
  arg.vars.insert(a);
  arg.vars.insert(b);
  // b is left out because it has an answer. a is returned under the name the argument used,
  // although unifying made c the root of its set.
  EXPECT_EQ(solver.unsolved_argument_vars(arg), std::vector<Var>{a});

  ArgumentCaptures k;
  OverloadBranch b1;
  b1.variables.insert(a, Variable::answer(w.int_()));
  OverloadBranch b2;
  b2.variables.insert(a, Variable::answer(w.str()));
  b2.variables.insert(c, Variable::answer(w.str()));
  k.branches.insert(ArgumentKey::positional(0), {b1, b2});
  k.free_quantified.insert(a, true);
  // a occurs in both branches and among the free variables but is collected once; c comes from the
  // second branch alone. The order is that of first occurrence.
  SmallSet<Var> all = k.captured_vars();
  EXPECT_EQ(std::vector<Var>(all.begin(), all.end()), (std::vector<Var>{a, c}));
}

// --- Finishing -------------------------------------------------------------------------------

TEST_F(SolverTest, FinishingSolvesBoundedVariables) {
  Var a = fresh(tparam("T"));
  ASSERT_TRUE(bound(a, w.int_(), false).is_ok());
  auto errors = solver.finish_quantified(QuantifiedHandle{{a}}, false);
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(root(a).answer(), w.int_());
}

// The fallback follows the kind of the parameter so that it still fits where the parameter stood:
// a ParamSpec becomes an ellipsis and a TypeVarTuple an unbounded tuple. A TypeVar bounded by a
// concrete shape takes that shape, not Any, since the bound says more.
TEST_F(SolverTest, FinishingGivesUnboundedVariablesTheirGradualForms) {
  Quantified shaped = tparam("S");
  shaped.restriction = Restriction::bound(IntTuple::concrete({Int::literal(2)}).to_type());
  struct Case {
    Quantified q;
    Type expected;
  };
  std::vector<Case> cases = {
      {tparam("T"), Type::any_implicit()},
      {tparam("P", QuantifiedKind::ParamSpec), Type::ellipsis()},
      {tparam("Ts", QuantifiedKind::TypeVarTuple), unbounded_tuple(Type::any_implicit())},
      {tparam("N", QuantifiedKind::IntVar), Int::gradual().to_type()},
      {shaped, shaped.restriction.bound_type()},
  };
  for (const auto &c : cases) {
    Var v = fresh(c.q);
    EXPECT_TRUE(solver.finish_quantified(QuantifiedHandle{{v}}, false).empty());
    EXPECT_EQ(root(v).answer(), c.expected) << c.q.name.view();
  }
}

TEST_F(SolverTest, DisplayShowsPartialVariablesAsTheirPinnedValue) {
  // An open type parameter of a call still prints as a variable.
  Var q = fresh(tparam("T"));
  // Open variables are all shown as kVarZero, which keeps the store's numbering out of the
  // displayed type.
  EXPECT_EQ(solver.for_display(w.list(var(q))), w.list(var(kVarZero)));
  // A variable that a later use may still fix prints as what it is pinned to, and stays open.
  Var pc = solver.fresh_partial_contained(solver.uniques(), TextRange{0, 1});
  EXPECT_EQ(solver.for_display(w.list(var(pc))), w.list(Type::any_implicit()));
  EXPECT_EQ(root(pc).kind(), Variable::Kind::PartialContained);
  // One held deep in a shared signature, beside parts without any, is pinned too; the
  // signature it was copied from keeps its variable.
  using testing::callable;
  using testing::pos_only;
  Type sig = callable({pos_only(w.int_()), pos_only(w.list(var(pc)))}, w.list(w.str()));
  EXPECT_EQ(
      solver.for_display(sig),
      callable({pos_only(w.int_()), pos_only(w.list(Type::any_implicit()))}, w.list(w.str())));
  EXPECT_TRUE(holds_var(sig));
  Var open = fresh(tparam("U"));
  Quantified d = tparam("D");
  d.default_ty = w.str();
  Var defaulted = fresh(d);
  ArgumentCaptures none;
  // The callback ignores the pairs and returns an empty snapshot that is present, as opposed to an
  // empty optional.
  auto no_check = [](const std::vector<std::pair<Type, Type>> &) -> std::optional<VarSnapshot> {
    return VarSnapshot{};
  };
  (void)solver.finish_quantified_with_captures({open}, true, no_check, none);
  ASSERT_EQ(root(open).kind(), Variable::Kind::PartialQuantified);
  // defaulted was not among the finished variables and is still Quantified, so it shows as an open
  // variable in spite of its default str. open was finished as PartialQuantified and shows as Any,
  // and its stored state does not change.
  EXPECT_EQ(solver.for_display(w.dict(var(open), var(defaulted))),
            w.dict(Type::any_implicit(), var(kVarZero)));
  EXPECT_EQ(root(open).kind(), Variable::Kind::PartialQuantified);
}

TEST_F(SolverTest, FirstUseInferenceLeavesVariablesOpen) {
  Var open = fresh(tparam("T"));
  Quantified d = tparam("D");
  d.default_ty = w.str();
  Var defaulted = fresh(d);
  ArgumentCaptures none;
  auto no_check = [](const std::vector<std::pair<Type, Type>> &) -> std::optional<VarSnapshot> {
    return VarSnapshot{};
  };
  // With first-use inference T is left PartialQuantified for a later use to settle, but a declared
  // default takes precedence and gives D its str at once. The defaulted set records the parameter
  // itself, not the variable.
  FinishResult r = solver.finish_quantified_with_captures({open, defaulted}, true, no_check, none);
  EXPECT_TRUE(r.errors.empty());
  EXPECT_EQ(root(open).kind(), Variable::Kind::PartialQuantified);
  EXPECT_EQ(root(defaulted).answer(), w.str());
  EXPECT_TRUE(r.defaulted.contains(d));
}

TEST_F(SolverTest, FinishingReturnsAndClearsRestrictedAnswerErrors) {
  Quantified t = tparam("T");
  Var v = fresh(t);
  auto e = TypeVarSpecializationError::bound(w.str(), w.int_(), Name("T"));
  // The violation is stored with the answer instead of being reported when it is found. Finishing
  // hands it to the caller and clears it from the state, so finishing again cannot return it a
  // second time.
  solver.lock_variables()->update(v, Variable::answer(w.str(), RestrictedAnswer{t, e}));
  auto errors = solver.finish_quantified(QuantifiedHandle{{v}}, false);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], e);
  EXPECT_FALSE(root(v).restricted());
}

TEST_F(SolverTest, FinishingAnEmptyBoundarySucceeds) {
  CallBoundary b;
  FinishResult r = solver.finish_call_boundary(b, f.answers);
  EXPECT_TRUE(r.errors.empty());
  EXPECT_TRUE(r.table.rows.empty());
  EXPECT_TRUE(r.defaulted.empty());
}

TEST_F(SolverTest, AFreeVariableFinishesAsItsOwnParameter) {
  Quantified t = tparam("T");
  Var v = fresh(t);
  Var g = fresh(tparam("G"));
  CallBoundary b;
  b.defer_quantified(QuantifiedHandle{{v, g}});
  // Both variables are deferred and neither has bounds, so the flag alone makes the difference. v
  // is marked free and is answered with its own parameter T, while g falls back to the implicit
  // Any.
  b.with_state([&](CallBoundaryState &s) {
    s.captures.free_quantified.insert(v, true);
    s.captures.free_quantified.insert(g, false);
  });
  (void)solver.finish_call_boundary(b, f.answers);
  EXPECT_EQ(root(v).answer(), t.to_type());
  EXPECT_EQ(root(g).answer(), Type::any_implicit());
}

// --- Overload branches -----------------------------------------------------------------------

class OverloadBranchTest : public SolverTest {
protected:
  // Builds one branch by hand. vars is taken by value so that the states can be moved into the
  // branch; argument_vars stays empty unless a test needs it.
  OverloadBranch branch(size_t index, std::vector<std::pair<Var, Variable>> vars,
                        std::vector<Var> argument_vars = {}) {
    OverloadBranch b;
    b.overload_index = index;
    for (auto &[v, var] : vars) b.variables.insert(v, std::move(var));
    for (Var v : argument_vars) b.argument_vars.insert(v);
    return b;
  }
  // Runs a whole boundary in one go. The variables are deferred and the captures moved in before
  // finishing, which consumes the boundary, so it does not abort when it goes out of scope here.
  FinishResult finish(std::vector<Var> vars, ArgumentCaptures captures) {
    CallBoundary b;
    for (Var v : vars) b.defer_quantified(QuantifiedHandle{{v}});
    b.with_state([&](CallBoundaryState &s) { s.captures = std::move(captures); });
    return solver.finish_call_boundary(b, f.answers);
  }
};

TEST_F(OverloadBranchTest, IndependentArgumentsMultiplyRows) {
  Var a = fresh(tparam("A"));
  Var b = fresh(tparam("B"));
  ArgumentCaptures k;
  k.branches.insert(ArgumentKey::positional(0), {branch(0, {{a, Variable::answer(w.int_())}}),
                                                 branch(1, {{a, Variable::answer(w.str())}})});
  k.branches.insert(ArgumentKey::positional(1), {branch(0, {{b, Variable::answer(w.bytes())}}),
                                                 branch(1, {{b, Variable::answer(w.float_())}})});
  FinishResult r = finish({a, b}, std::move(k));
  EXPECT_TRUE(r.errors.empty());
  // Two branches for each of two independent arguments give 2 x 2 = 4 rows. int and str each occur
  // in two rows for a, and its answer is still simply their union.
  EXPECT_EQ(r.table.rows.size(), 4u);
  EXPECT_EQ(root(a).answer(), u({w.int_(), w.str()}));
}

TEST_F(OverloadBranchTest, TooManyRowsAreDropped) {
  ArgumentCaptures k;
  std::vector<Var> vars;
  for (uint32_t i = 0; i < 7; ++i) {
    Var v = fresh(tparam("T"));
    vars.push_back(v);
    std::vector<OverloadBranch> bs;
    for (size_t j = 0; j < 3; ++j)
      bs.push_back(branch(j, {{v, Variable::quantified(tparam("T"))}}));
    k.branches.insert(ArgumentKey::positional(i), std::move(bs));
  }
  // Seven arguments with three branches each would need 3^7 = 2187 rows. The table is given up
  // altogether, not cut short, and the variables finish as if no branch had been recorded, with
  // the implicit Any.
  FinishResult r = finish(vars, std::move(k));
  EXPECT_TRUE(r.table.rows.empty());
  for (Var v : vars) EXPECT_EQ(root(v).answer(), Type::any_implicit());
}

TEST_F(OverloadBranchTest, AllAnyKeepsEveryBranch) {
  Var a = fresh(tparam("A"));
  // A lower bound of Any fits both int and str, so it gives no reason to prefer either branch.
  ASSERT_TRUE(bound(a, Type::any_explicit(), false).is_ok());
  ArgumentCaptures k;
  k.branches.insert(ArgumentKey::positional(0), {branch(0, {{a, Variable::answer(w.int_())}}),
                                                 branch(1, {{a, Variable::answer(w.str())}})});
  FinishResult r = finish({a}, std::move(k));
  // Either outcome is accepted: a table marked as kept for this reason, or no rows at all. The
  // firm requirement is that the ambiguity is not reported as an error.
  EXPECT_TRUE(r.table.all_any_kept || r.table.rows.empty());
  EXPECT_TRUE(r.errors.empty());
}

TEST_F(OverloadBranchTest, NoSurvivorReportsTheSolvedVariablesSorted) {
  Quantified tq = tparam("T"), uq = tparam("U"), vq = tparam("V");
  Var t = fresh(tq);
  Var u_ = fresh(uq);
  Var only = fresh(vq);
  ASSERT_TRUE(bound(t, w.int_(), false).is_ok());
  ASSERT_TRUE(bound(u_, w.str(), false).is_ok());
  ArgumentCaptures k;
  // The one branch wants bytes where T is solved as int and U as str, so no row survives. It lists
  // U before T, while the message names T first.
  k.branches.insert(ArgumentKey::positional(0), {branch(0, {{u_, Variable::answer(w.bytes())},
                                                            {t, Variable::answer(w.bytes())},
                                                            {only, Variable::quantified(vq)}})});
  FinishResult r = finish({t, u_, only}, std::move(k));
  ASSERT_EQ(r.errors.size(), 1u);
  EXPECT_EQ(r.errors[0].to_error_msg(solver, ModuleName::from_str("t")),
            "Overload type was not compatible with solved type variables: T = int, U = str");
  // only had no bounds to disagree with, so it is missing from the message. With no row left to
  // supply a type for it, it ends as Never.
  EXPECT_TRUE(root(only).answer().is_never());
}

TEST_F(OverloadBranchTest, ASingleSurvivorAppliesItsStates) {
  Quantified tq = tparam("T"), rq = tparam("R");
  Var t = fresh(tq);
  Var rv = fresh(rq);
  ASSERT_TRUE(bound(t, w.int_(), false).is_ok());
  ArgumentCaptures k;
  k.branches.insert(ArgumentKey::positional(0),
                    {branch(0, {{t, Variable::answer(w.int_())}, {rv, Variable::answer(w.int_())}}),
                     branch(1, {{t, Variable::answer(w.str())}, {rv, Variable::answer(w.str())}})});
  FinishResult r = finish({t, rv}, std::move(k));
  EXPECT_TRUE(r.errors.empty());
  // T's lower bound int rules out branch 1, which wants str. R has no bounds of its own and takes
  // int from the branch that remains.
  EXPECT_EQ(root(rv).answer(), w.int_());
}

TEST_F(OverloadBranchTest, RecordingTwiceKeepsTheSecondList) {
  CallBoundary b;
  CallContext ctx;
  ctx.boundary = &b;
  ctx.active_argument = ActiveArgument{ArgumentKey::keyword(2), {}, Polarity::Positive};
  ctx.record_overload_branches({branch(0, {}), branch(1, {})});
  // The second call for the same argument replaces the first list and does not add to it, so
  // indices 0 and 1 are gone and 5 alone remains.
  ctx.record_overload_branches({branch(5, {})});
  b.with_state([](CallBoundaryState &s) {
    const auto *list = s.captures.branches.get(ArgumentKey::keyword(2));
    // A failing ASSERT returns from this lambda only, so the boundary below is still finished and
    // its destructor does not abort the run.
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ((*list)[0].overload_index, 5u);
  });
  (void)solver.finish_call_boundary(b, f.answers);
  CallContext no_arg;
  // The branches are filed under the active argument's key. Without one the call is fatal, even
  // with an empty list.
  EXPECT_DEATH(no_arg.record_overload_branches({}), "requires an active argument");
}

TEST_F(OverloadBranchTest, PerRowAnswersEachRowAndRestores) {
  Var v = fresh(tparam("T"));
  OverloadRow r1, r2;
  r1.insert(v, w.int_());
  r2.insert(v, w.str());
  std::vector<OverloadRow> rows{r1, r2};
  // For each row v is answered with that row's type while the callback runs, and its old state is
  // put back afterwards. The callback therefore sees int and then str, and v is Quantified again
  // at the end.
  auto results = solver.per_row(rows, [&] { return solver.expand(var(v)); });
  EXPECT_EQ(results, (std::vector<Type>{w.int_(), w.str()}));
  EXPECT_TRUE(root(v).is_quantified());
  EXPECT_EQ(solver.union_from_rows(rows, v), u({w.int_(), w.str()}));
  // With no rows the callback still runs once, against the current state, so callers get a result
  // without treating an empty table separately.
  EXPECT_EQ(solver.per_row(std::vector<OverloadRow>{}, [] { return 1; }).size(), 1u);
}

// --- Class type arguments and callable self --------------------------------------------------

TEST_F(SolverTest, FreshenGeneralizeAndFinishClassArguments) {
  Quantified t = tparam("T");
  Class box = f.answers.define("Box", {t});
  TArgs concrete = TArgs::make(box.tparams_source().tparams, {w.int_()});
  // The argument int contains no parameter of the class, so no variable is created and the handle
  // is empty.
  EXPECT_TRUE(solver.freshen_class_targs(concrete, solver.uniques()).empty());

  TArgs own = TArgs::make(box.tparams_source().tparams, {t.to_type()});
  QuantifiedHandle h = solver.freshen_class_targs(own, solver.uniques());
  ASSERT_EQ(h.vars.size(), 1u);
  // The fresh variable has put itself in place of T inside own. Having gained no bounds, it is
  // turned back into T.
  solver.generalize_class_targs_impl(own, {}, false);
  EXPECT_EQ(own.args()[0], t.to_type());

  TArgs bounded = TArgs::make(box.tparams_source().tparams, {t.to_type()});
  QuantifiedHandle h2 = solver.freshen_class_targs(bounded, solver.uniques());
  ASSERT_TRUE(bound(h2.vars[0], w.int_(), false).is_ok());
  // Here the variable has the lower bound int, so it is solved and does not return to T.
  solver.generalize_class_targs_impl(bounded, {}, false);
  EXPECT_EQ(solver.expand(bounded.args()[0]), w.int_());
}

TEST_F(SolverTest, GeneralizeRecordsRestrictionsWhenAsked) {
  Quantified t = tparam("T");
  t.restriction = Restriction::bound(w.int_());
  Class box = f.answers.define("Box", {t});
  TArgs args = TArgs::make(box.tparams_source().tparams, {t.to_type()});
  QuantifiedHandle h = solver.freshen_class_targs(args, solver.uniques());
  ASSERT_TRUE(bound(h.vars[0], w.bool_(), false).is_ok());
  // The last argument asks for the parameter to be stored next to the answer. It is recorded even
  // though bool satisfies the bound int, so a restriction on the state is not by itself an error.
  solver.generalize_class_targs_impl(args, {}, true);
  ASSERT_TRUE(root(h.vars[0]).restricted());
  EXPECT_EQ(root(h.vars[0]).restricted()->quantified, t);
}

TEST_F(SolverTest, FinishClassTargsUsesDefaultsOrFirstUse) {
  Quantified t = tparam("T");
  Quantified u_ = tparam("U");
  u_.default_ty = w.list(t.to_type());
  // The default of U is list[T], so its argument depends on what T becomes. With first use T stays
  // a variable and U refers to that same variable, so one later solution settles both. Without it
  // T is Any and U becomes list[Any].
  for (bool first_use : {true, false}) {
    Solver s(SolverSettings{.infer_with_first_use = first_use});
    Class c = f.answers.define("C", {t, u_});
    TArgs args = TArgs::make(c.tparams_source().tparams, {t.to_type(), u_.to_type()});
    s.finish_class_targs(args, s.uniques());
    if (first_use) {
      ASSERT_TRUE(args.args()[0].is(TypeKind::Var));
      EXPECT_EQ(args.args()[1], w.list(args.args()[0]));
    } else {
      EXPECT_EQ(args.args()[0], Type::any_implicit());
      EXPECT_EQ(args.args()[1], w.list(Type::any_implicit()));
    }
  }
}

TEST_F(SolverTest, InstantiateCallableSelf) {
  Quantified t = tparam("T");
  Class c = f.answers.define("C", {t});
  Type self_param = w.instance(c, {t.to_type()});
  Callable rest = Callable::list({}, t.to_type());
  Subset s = f.subset();
  // The callback compares the object C[int] with the self parameter, whose T has been replaced by
  // a variable, and thereby solves it as int. Its result is ignored; the bound it leaves is what
  // matters for the return type.
  Callable bound_rest = solver.instantiate_callable_self(
      *c.tparams_source().tparams, w.instance(c, {w.int_()}), self_param, rest, solver.uniques(),
      [&](const Type &obj, const Type &param) { (void)s.is_subset_eq(obj, param); });
  EXPECT_EQ(solver.expand(bound_rest.ret), w.int_());
  Callable unbound =
      solver.instantiate_callable_self(*c.tparams_source().tparams, w.object(), self_param, rest,
                                       solver.uniques(), [](const Type &, const Type &) {});
  // The callback compares nothing, so T gets no bounds. expand does not replace an unsolved
  // variable, so seeing Any here means the call itself finished the variable before returning.
  EXPECT_EQ(solver.expand(unbound.ret), Type::any_implicit());
}

// --- Specialization errors and diagnostics ---------------------------------------------------

TEST_F(SolverTest, SpecializationErrorMessages) {
  ModuleName m = ModuleName::from_str("t");
  EXPECT_EQ(TypeVarSpecializationError::constraints({w.int_(), w.str()}, w.bytes(), Name("T"))
                .to_error_msg(solver, m),
            "`bytes` is not assignable to any of constraints `int`, `str` of type variable `T`");
  EXPECT_EQ(TypeVarSpecializationError::overload_incompatible(
                {{Name("T"), w.int_()}, {Name("U"), w.str()}})
                .to_error_msg(solver, m),
            "Overload type was not compatible with solved type variables: T = int, U = str");
  EXPECT_EQ(TypeVarSpecializationError::bound(w.str(), w.int_(), Name("T")).to_error_msg(solver, m),
            "`str` is not assignable to upper bound `int` of type variable `T`");
  // The selected value is the first argument and the rejected one the second, but the message
  // names them in the opposite order: Literal[2] is the one that does not fit.
  EXPECT_EQ(TypeVarSpecializationError::incompatible_selected(
                DimkitRestriction::Kind::Index, World::lit(1), World::lit(2), Name("I"))
                .to_error_msg(solver, m),
            "`Literal[2]` is incompatible with selected `Index` value `Literal[1]` for type "
            "variable `I`");
  EXPECT_NE(TypeVarSpecializationError::incompatible_selected(
                DimkitRestriction::Kind::Flag, World::lit(1), World::lit(2), Name("F"))
                .to_error_msg(solver, m)
                .find("selected `Flag` value"),
            std::string::npos);
}

TEST_F(SolverTest, ErrorBuilderIsInertWhenErrorsAreDiscarded) {
  Module m = module_without_text(ModuleName::from_str("t"), ModulePath::filesystem("t.py"));
  error::ErrorCollector never(m, error::ErrorStyle::Never);
  bool called = false;
  // The context is passed as a function so that it is built only when a diagnostic is really
  // wanted. With the Never style it must not be called at all, which the flag checks.
  auto ctx = [&] {
    called = true;
    return error::TypeCheckContext{
        error::TypeCheckKind{error::TypeCheckKind::Assignment{}}, {}, {}};
  };
  solver.error_builder(w.int_(), w.str(), never, TextRange{0, 1}, ctx, SubsetError::other()).emit();
  EXPECT_FALSE(called);
  EXPECT_TRUE(never.is_empty());

  error::ErrorCollector delayed(m, error::ErrorStyle::Delayed);
  solver.error_builder(w.int_(), w.str(), delayed, TextRange{0, 1}, ctx, SubsetError::other())
      .emit();
  solver
      .error_builder(w.int_(), w.str(), delayed, TextRange{2, 3}, ctx,
                     SubsetError::missing_attribute(Name("P"), Name("x")))
      .emit();
  EXPECT_TRUE(called);
  error::ModuleDiagnostics diags = std::move(delayed).finish();
  ASSERT_EQ(diags.size(), 2u);
  EXPECT_EQ(diags.errors()[0].error_kind(), ErrorKind::BadAssignment);
  EXPECT_EQ(diags.errors()[0].msg_header(), "`int` is not assignable to `str`");
  // The general subset error has nothing to add and leaves the details empty. A missing attribute
  // yields an indented line below the same kind of header.
  EXPECT_FALSE(diags.errors()[0].msg_details());
  EXPECT_EQ(diags.errors()[1].msg_details(),
            std::optional<std::string>("  Protocol `P` requires attribute `x`"));
}

// --- Dimension solutions ---------------------------------------------------------------------

TEST_F(SolverTest, DimensionSolutions) {
  Type three = Int::literal(3).to_type();
  Type same = three;
  shape::canonicalize_int(same);
  // A literal is already in canonical form, so canonicalising must keep the very same record and
  // not build an equal one.
  EXPECT_TRUE(same.same_word(three));
  // int and Any both mean a dimension of unknown size and give the gradual Int. str cannot be a
  // dimension and gives no solution, a variable becomes a symbolic dimension, and the sum 1 + 2 is
  // folded to 3.
  EXPECT_EQ(shape::type_as_intvar_solution(w.int_()), Int::gradual().to_type());
  EXPECT_EQ(shape::type_as_intvar_solution(Type::any_explicit()), Int::gradual().to_type());
  EXPECT_FALSE(shape::type_as_intvar_solution(w.str()));
  Var v = solver.fresh_unwrap(solver.uniques());
  EXPECT_EQ(shape::type_as_intvar_solution(var(v)), Int::symbolic(var(v)).to_type());
  Type sum = Int::binary(Int::Kind::Add, Int::literal(1), Int::literal(2)).to_type();
  EXPECT_EQ(shape::type_as_intvar_solution(sum), three);

  // The two functions treat Any differently: the first turns it into the gradual Int, while the
  // second passes it through, as it does None.
  EXPECT_EQ(shape::normalize_shape_int_bound_first(Type::any_explicit(), w.stdlib()),
            Int::gradual().to_type());
  EXPECT_TRUE(shape::normalize_shape_int_bound_second(Type::any_explicit(), w.stdlib()).is_any());
  EXPECT_TRUE(shape::normalize_shape_int_bound_second(Type::none(), w.stdlib()).is_none());

  Type s23 = IntTuple::concrete(
                 {Int::binary(Int::Kind::Add, Int::literal(1), Int::literal(1)), Int::literal(3)})
                 .to_type();
  Type shape23 = IntTuple::concrete({Int::literal(2), Int::literal(3)}).to_type();
  // The dimensions (1 + 1, 3) reduce to (2, 3), so both tuples become the same type and the union
  // shrinks to one member.
  EXPECT_EQ(display_string_of(shape::canonicalize_int_tuples_sequence(
                w.heap().mk_union({World::tuple({s23}), World::tuple({shape23})}), w.heap())),
            display_string_of(World::tuple({shape23})));
  EXPECT_TRUE(shape::canonicalize_int_tuples_sequence(w.heap().mk_union({}), w.heap()).is_never());

  Quantified q = tparam("S");
  q.restriction = Restriction::bound(shape23);
  EXPECT_EQ(shape::quantified_gradual_type(q), shape23);
  q.default_ty = w.int_();
  // A declared default goes before the shape bound, which served as the gradual form just above.
  EXPECT_EQ(shape::quantified_gradual_type(q), w.int_());

  CallContext ctx;
  // A new context is returned only if a set of binding variables is present and the type is a
  // variable in it. No set gives nothing, and neither does int with the set in place. On a match
  // the returned context carries v as its source.
  EXPECT_FALSE(ctx.for_dimkit_binding_source(var(v)));
  auto set = std::make_shared<SmallSet<Var>>();
  set->insert(v);
  ctx.dimkit_binding_vars = set;
  EXPECT_FALSE(ctx.for_dimkit_binding_source(w.int_()));
  auto bound_ctx = ctx.for_dimkit_binding_source(var(v));
  ASSERT_TRUE(bound_ctx);
  EXPECT_EQ(bound_ctx->dimkit_binding_source, v);
}

} // namespace
} // namespace torvane
