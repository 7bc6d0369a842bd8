// The entry of every check (budget, materialization, cache, speculation), the solver-variable
// rules, the structural case table and the wording of failures.

#include "lib/solver/subset.h"

#include "lib/solver/testing/cases.h"
#include "types/normalize.h"
#include "types/simplify.h"
#include "types/stdlib.h"
#include "types/type_ops.h"
#include "util/sanitizers.h"

#include <pthread.h>

#include <gtest/gtest.h>

namespace torvane {
namespace {

using namespace testing;

// Drives the subset check against a hand-built world of types and canned answers, and reads back
// both verdicts and solver state. Most tests build types with the helpers, run a check through the
// fixture and then look at the root of a variable, its bounds or its recorded error. Tests that
// look at budget, cache, contexts or rollback keep one Subset of their own, because that state
// lives across calls on the same object. A new instance of this class is made for every test, so
// variables and canned answers do not carry over. Rows that need just a verdict go through
// expect_cases as name, got, want and expected result.
class SubsetTest : public ::testing::Test {
protected:
  // Members are initialised in declaration order, and the three references below bind to parts of
  // this fixture, so it has to stay first.
  SubsetFixture f;
  World &w = f.world;
  Solver &solver = f.solver;
  FakeAnswers &answers = f.answers;

  Quantified tparam(std::string_view name, QuantifiedKind kind = QuantifiedKind::TypeVar) {
    return w.tparam(name, kind);
  }
  // Passes the one parameter as a span of length one and takes the first variable of the result,
  // so each call gives one variable for the given parameter.
  Var fresh(const Quantified &q) {
    return solver.fresh_quantified_vars({&q, 1}, solver.uniques())[0];
  }
  // Returns the state by value, as it is at the time of the call. Tests therefore call it again
  // after each check instead of holding on to an earlier result.
  Variable root(Var v) { return solver.lock_variables()->root_variable(v); }
  Type var(Var v) { return Type::var(v); }
  Type u(std::vector<Type> ts) { return unions(std::move(ts), w.heap()); }
  Type seq(Type t) { return w.stdlib().sequence(std::move(t)).to_type(); }
  // An integer literal in its implicit form. When it is the first use of an empty container's
  // element, the element is solved as `int` and not as the literal.
  Type implicit_lit(int64_t n) { return Lit::int_(n).to_implicit_type(); }
};

// --- Entry, budget, cache --------------------------------------------------------------------

TEST_F(SubsetTest, TheBudgetAllowsTwoHundredNestedChecks) {
  // Wraps the leaf in the given number of sequences; nested(2, bool) is a sequence of sequences of
  // bool. Each layer costs one nested check, and the leaf costs one more.
  auto nested = [&](int levels, Type leaf) {
    for (int i = 0; i < levels; ++i) leaf = seq(leaf);
    return leaf;
  };
  // levels + 1 nested checks: the sequences, then bool against int.
  EXPECT_TRUE(f.ok(nested(199, w.bool_()), nested(199, w.int_())));
  // This Subset is kept in a local because its budget is read after the check. With 200 sequences
  // and the leaf, 201 nested checks are needed, one more than the 200 that just passed.
  Subset s = f.subset();
  SubsetResult r = s.is_subset_eq(nested(200, w.bool_()), nested(200, w.int_()));
  ASSERT_TRUE(r.is_err());
  EXPECT_TRUE(r.error().is_other());
  // The refused unit is not given back.
  EXPECT_EQ(s.recursion_budget(), kSubsetRecursionBudget - 1);
}

// Runs `f` on a thread with a worker's stack (10 MiB; sanitizer frames are several times
// larger).
template <class F> void on_worker_stack(F f) {
  // The attributes must be initialised before the stack size is set, and the size must be set
  // before the thread is created, since a running thread keeps the stack it started with.
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kAddressSanitizer ? size_t(40) << 20 : size_t(10) << 20);
  pthread_t thread;
  // pthread_create takes a plain function pointer, so the lambda captures nothing and gets the
  // callable through the void pointer. That pointer refers to this function's own parameter, which
  // is why the thread has to be joined before returning.
  int rc = pthread_create(
      &thread, &attr,
      [](void *arg) -> void * {
        (*static_cast<F *>(arg))();
        return nullptr;
      },
      &f);
  // ASSERT_EQ leaves just this helper, not the calling test. A thread that could not be created is
  // thus not joined, and the caller has to notice that its callable did not run.
  ASSERT_EQ(rc, 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

// Two types that differ at the innermost leaf are compared at ten times the depth of the budget
// test. The verdict is a plain Other error, although bool fits int, because the budget ends before
// the leaf is reached.
TEST_F(SubsetTest, DeeplyNestedTypesEndInAnAnswerNotACrash) {
  // As deep as the parser lets an annotation nest; the structural equality and hashing of the
  // type model walk the whole depth, the checker itself stops at its budget.
  Type a = w.bool_(), b = w.int_();
  // Both types are built in step, so they have the same shape at every level and no check can end
  // early on a structural difference.
  for (int i = 0; i < 2000; ++i) {
    a = seq(a);
    b = seq(b);
  }
  // Stays empty until the worker thread assigns it, so the assertion below also catches a thread
  // that did not run.
  std::optional<SubsetResult> r;
  on_worker_stack([&] { r = f.check(a, b); });
  ASSERT_TRUE(r && r->is_err());
  EXPECT_TRUE(r->error().is_other());
}

// Over an empty list, "all" holds and "any" fails, and the failure of "any" is the generic Other
// since no item supplied an error.
TEST_F(SubsetTest, AllAndAnyOverNoItems) {
  std::vector<Type> none;
  // Fails for every item, so an ok from subset_all shows that the callback had no part in the
  // result.
  auto check = [](const Type &) { return SubsetResult::other(); };
  EXPECT_TRUE(subset_all(none, check).is_ok());
  SubsetResult any = subset_any(none, check);
  ASSERT_TRUE(any.is_err());
  EXPECT_TRUE(any.error().is_other());
}

// The materialization type is tried on both sides. Offered, it fits object but not int; expected,
// it takes Never but not int. An integer type of unknown size matches it in either direction.
TEST_F(SubsetTest, Materialization) {
  Type m = Type::materialization();
  Type unknown = Int::gradual().to_type();
  expect_cases(f, {
                      {"offered as object", m, w.int_(), false},
                      {"offered to object", m, w.object(), true},
                      {"expected as Never", w.int_(), m, false},
                      {"Never to it", Type::never(), m, true},
                      {"unknown dimension wanted", m, unknown, true},
                      {"unknown dimension offered", unknown, m, true},
                  });
}

// Explicit Any and int are consistent but not equivalent, so the two questions must not be
// answered by the same call. The last lines show that equivalence still holds for a type and
// itself.
TEST_F(SubsetTest, EquivalenceMaterializesConsistencyDoesNot) {
  Subset s = f.subset();
  EXPECT_TRUE(s.is_equivalent(Type::any_explicit(), w.int_()).is_err());
  EXPECT_TRUE(solver.is_consistent(Type::any_explicit(), w.int_(), TypeOrder(answers)).is_ok());
  // A second Subset, so nothing left in the first one by the failed comparison can bear on this
  // result.
  Subset s2 = f.subset();
  EXPECT_TRUE(s2.is_equivalent(w.int_(), w.int_()).is_ok());
}

// A context is installed for a nested check and the outer one comes back after it, whether
// the outer one is lent, owned or none, and whether the nested one is lent or handed over; a
// change made under a lent context lands on a copy, never on the lender.
TEST_F(SubsetTest, InstalledCallContextsNestAndLentOnesAreNeverChanged) {
  // Builds a context marked by its argument position. Position 1 stands for the outer context, 2
  // for the nested one and 3 for the change made inside, so one number tells which context is
  // active.
  auto site = [](uint32_t i) {
    CallContext c;
    c.argument_site = ArgumentKey::positional(i);
    return c;
  };
  // An empty result means that the active context has no argument site, which is what a Subset
  // built without a context shows.
  auto site_of = [](const Subset &s) -> std::optional<uint32_t> {
    const auto &a = s.active_call_context().argument_site;
    return a ? std::optional<uint32_t>(a->index) : std::nullopt;
  };
  enum class Outer { None, Lent, Owned };
  struct Case {
    Outer outer;
    bool inner_lent;
    bool change_inside;
  };
  const Case cases[] = {
      {Outer::None, true, false},  {Outer::None, false, true},  {Outer::Lent, true, false},
      {Outer::Lent, true, true},   {Outer::Lent, false, true},  {Outer::Owned, true, true},
      {Outer::Owned, false, true}, {Outer::Owned, true, false},
  };
  for (const Case &c : cases) {
    // Names the failing case in the test output. For a lent outer, a lent inner and a change
    // inside, it prints "1truetrue".
    SCOPED_TRACE(::testing::Message()
                 << static_cast<int>(c.outer) << c.inner_lent << c.change_inside);
    // Both lenders are declared before the Subset that borrows them. Locals are destroyed in
    // reverse order, so they outlive it.
    const CallContext outer_lent = site(1);
    const CallContext inner_lent = site(2);
    // The three cases call different constructors, so the object is built in place by the switch
    // and used through a reference afterwards.
    std::optional<Subset> holder;
    switch (c.outer) {
    case Outer::None:
      holder.emplace(solver, TypeOrder(answers));
      break;
    case Outer::Lent:
      // A named context is passed here and is lent; the next case passes a temporary, which the
      // Subset has to own because it ends with the statement.
      holder.emplace(solver, TypeOrder(answers), outer_lent);
      break;
    case Outer::Owned:
      holder.emplace(solver, TypeOrder(answers), site(1));
      break;
    }
    Subset &s = *holder;
    const std::optional<uint32_t> before = site_of(s);
    // Runs while the nested context is installed. It first expects position 2, then optionally
    // changes it to 3, and the check one level deeper must see whichever value is current.
    auto inside = [&] {
      EXPECT_EQ(site_of(s), 2u);
      // Asking for the mutable context is the step that must make a copy if the installed one is
      // lent. If it wrote through, inner_lent would read 3 at the end of the loop.
      if (c.change_inside) s.active_call_context_mut().argument_site = ArgumentKey::positional(3);
      // A nested check under the context already installed changes nothing.
      (void)s.with_active_call_context(s.active_call_context(), [&] {
        EXPECT_EQ(site_of(s), c.change_inside ? 3u : 2u);
        return SubsetResult::ok();
      });
      return SubsetResult::ok();
    };
    if (c.inner_lent) {
      (void)s.with_active_call_context(inner_lent, inside);
    } else {
      (void)s.with_active_call_context(site(2), inside);
    }
    // After the nested check the outer context is back: no site for None, position 1 for Lent and
    // Owned. Neither the nested 2 nor the changed 3 may remain.
    EXPECT_EQ(site_of(s), before);
    EXPECT_EQ(outer_lent.argument_site->index, 1u);
    EXPECT_EQ(inner_lent.argument_site->index, 2u);
    // A change to the outer context is kept, and still leaves the lender alone.
    s.active_call_context_mut().polarity = Polarity::Negative;
    EXPECT_EQ(s.active_call_context().polarity, Polarity::Negative);
    // The site survives the change of polarity, so the copy made for a lent context carries over
    // the fields that were already set.
    EXPECT_EQ(site_of(s), before);
    EXPECT_FALSE(outer_lent.polarity.has_value());
  }
}

// The protocol wants `x` as int and the class has it as str, so the pair fails. Asking again on
// the same Subset must give the same message without checking a protocol member again.
TEST_F(SubsetTest, AFailedCachedPairFailsAgainFromTheCache) {
  Class p = answers.define_protocol("P", {}, {{"x", w.int_()}});
  Class c = answers.define("C");
  answers.set_attribute(c, "x", w.str());
  answers.iterating_cycle = true; // keeps the module's protocol cache out of it
  Subset s = f.subset();
  SubsetResult first = s.is_subset_eq(w.instance(c), w.instance(p));
  // The counter is read between the two checks. The first one may raise it, and the comparison at
  // the end shows that the second one did not.
  size_t checks = answers.protocol_member_checks();
  SubsetResult second = s.is_subset_eq(w.instance(c), w.instance(p));
  ASSERT_TRUE(first.is_err());
  ASSERT_TRUE(second.is_err());
  EXPECT_EQ(first.error().to_error_msg(), second.error().to_error_msg());
  EXPECT_EQ(answers.protocol_member_checks(), checks);
}

// The callback reports success, yet the speculation as a whole fails because an instantiation
// error was recorded during it. Variable, error and cache must all be as they were before.
TEST_F(SubsetTest, SpeculationWithNewInstantiationErrorsFailsAndLeavesNoTrace) {
  Var v = fresh(tparam("T"));
  Subset s = f.subset();
  size_t cache = s.cache_len();
  // The variables whose state the snapshot has to restore. The probe test below passes the same
  // kind of list.
  Var vs[] = {v};
  SubsetResult r = s.with_snapshot(vs, [&] {
    // Solves the variable inside the speculation so that the rollback has something to undo.
    // Without the rollback, root(v) would show the answer int instead of a quantified variable.
    solver.lock_variables()->update(v, Variable::answer(w.int_()));
    solver.record_instantiation_error(
        v, TypeVarSpecializationError::bound(w.int_(), w.str(), Name("T")));
    return SubsetResult::ok();
  });
  ASSERT_TRUE(r.is_err());
  EXPECT_TRUE(r.error().is_other());
  EXPECT_TRUE(root(v).is_quantified());
  EXPECT_FALSE(solver.instantiation_error(v));
  EXPECT_EQ(s.cache_len(), cache);
}

// A probe answers "what would T become" without committing to it. Checking int against T reports
// int for T, while T itself stays quantified and has no bounds. A pair that does not fit, such as
// int against str, gives an empty result.
TEST_F(SubsetTest, ProbeReportsWithoutKeeping) {
  Var v = fresh(tparam("T"));
  Subset s = f.subset();
  Var vs[] = {v};
  auto found = s.probe(vs, w.int_(), var(v), vs);
  ASSERT_TRUE(found);
  EXPECT_EQ(*found->get(v), w.int_());
  EXPECT_TRUE(root(v).is_quantified());
  EXPECT_TRUE(root(v).bounds().empty());
  EXPECT_FALSE(s.probe(vs, w.int_(), w.str(), vs));
}

// --- Solver variables ------------------------------------------------------------------------

TEST_F(SubsetTest, EmptyContainerElementsAreSolvedOnFirstUse) {
  // All three variables use the same text range and are still solved separately, to int, int and
  // an optional Any.
  Var a = solver.fresh_partial_contained(solver.uniques(), TextRange{0, 2});
  EXPECT_TRUE(f.ok(var(a), w.int_()));
  EXPECT_EQ(root(a).answer(), w.int_());
  Var b = solver.fresh_partial_contained(solver.uniques(), TextRange{0, 2});
  // The first use is the literal 1, but the answer is int. Keeping the literal would make the
  // container refuse a later 2.
  EXPECT_TRUE(f.ok(implicit_lit(1), var(b)));
  EXPECT_EQ(root(b).answer(), w.int_());
  Var c = solver.fresh_partial_contained(solver.uniques(), TextRange{0, 2});
  // None as the first use does not settle the element as None alone. The answer is None or an
  // implicit Any, which leaves room for the values that follow.
  EXPECT_TRUE(f.ok(Type::none(), var(c)));
  EXPECT_EQ(root(c).answer(), optional(Type::any_implicit()));
}

// When one variable is checked against another, the merged variable has to keep the tighter
// restriction. With int against object the bound int wins, and this is read through the wanted
// variable, whose own bound was object.
TEST_F(SubsetTest, TwoQuantifiedVariablesMergeByRestriction) {
  Quantified ti = tparam("TI"), to = tparam("TO");
  ti.restriction = Restriction::bound(w.int_());
  to.restriction = Restriction::bound(w.object());
  Var a = fresh(ti), b = fresh(to);
  EXPECT_TRUE(f.ok(var(a), var(b)));
  EXPECT_EQ(root(b).quantified_param(), ti);

  // Equal bounds leave neither side tighter, and then the wanted side's parameter is the one kept,
  // even when read through the offered variable.
  Quantified e1 = tparam("E1"), e2 = tparam("E2");
  e1.restriction = Restriction::bound(w.int_());
  e2.restriction = Restriction::bound(w.int_());
  Var c = fresh(e1), d = fresh(e2);
  EXPECT_TRUE(f.ok(var(c), var(d)));
  EXPECT_EQ(root(c).quantified_param(), e2);

  // Neither int nor str is within the other, so no single parameter can stand for both and the
  // check fails.
  Quantified s1 = tparam("S1"), s2 = tparam("S2");
  s1.restriction = Restriction::bound(w.int_());
  s2.restriction = Restriction::bound(w.str());
  SubsetResult r = f.check(var(fresh(s1)), var(fresh(s2)));
  ASSERT_TRUE(r.is_err());
  EXPECT_TRUE(r.error().is_other());
}

// An ordinary type variable that meets an integer variable takes on the integer kind, in either
// order. Losing it would let the merged variable accept types that are not integers.
TEST_F(SubsetTest, AnIntegerVariableKeepsItsStateWhicheverSide) {
  for (bool int_first : {true, false}) {
    // New variables are made on each pass, since those of the first pass are already merged.
    Var n = fresh(tparam("N", QuantifiedKind::IntVar));
    Var t = fresh(tparam("T"));
    EXPECT_TRUE(int_first ? f.ok(var(n), var(t)) : f.ok(var(t), var(n)));
    EXPECT_EQ(root(t).quantified_param().kind, QuantifiedKind::IntVar);
  }
}

// The first use settles a constrained variable even when the type is outside its constraints. The
// check still succeeds, and the violation is found as an instantiation error stored under the
// variable, so a caller that reads just the verdict misses it.
TEST_F(SubsetTest, ConstrainedFirstUseRecordsViolationsWithoutFailing) {
  Quantified c = tparam("C");
  c.restriction = Restriction::constraints({w.str(), w.bytes()});
  Var ok_var = solver.fresh_unwrap(solver.uniques());
  // The new variable's state is replaced directly, which puts it in the partially solved,
  // constrained state before its first use.
  solver.lock_variables()->update(ok_var, Variable::partial_quantified(c));
  EXPECT_TRUE(f.ok(w.str(), var(ok_var)));
  EXPECT_EQ(root(ok_var).answer(), w.str());
  EXPECT_FALSE(solver.instantiation_error(ok_var));

  // int is neither str nor bytes, so it breaks the constraints. The answer is nevertheless int,
  // with an error of kind Constraints beside it.
  Var bad = solver.fresh_unwrap(solver.uniques());
  solver.lock_variables()->update(bad, Variable::partial_quantified(c));
  EXPECT_TRUE(f.ok(w.int_(), var(bad)));
  EXPECT_EQ(root(bad).answer(), w.int_());
  auto e = solver.instantiation_error(bad);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->kind(), TypeVarSpecializationError::Kind::Constraints);
}

// A solved variable behaves as its answer on both sides. With int as the answer it fits float and
// accepts bool, while str fails in either position.
TEST_F(SubsetTest, SolvedVariablesAreTransparent) {
  Var v = solver.fresh_unwrap(solver.uniques());
  solver.lock_variables()->update(v, Variable::answer(w.int_()));
  expect_cases(f, {
                      {"as got", var(v), w.float_(), true},
                      {"as got, failing", var(v), w.str(), false},
                      {"as want", w.bool_(), var(v), true},
                      {"as want, failing", w.str(), var(v), false},
                  });
}

// A type offered to the variable becomes a lower bound, and a type the variable is offered to
// becomes an upper bound. After int and float, T lies between them, and str fails because it does
// not fit under float.
TEST_F(SubsetTest, QuantifiedVariablesCollectBounds) {
  Var t = fresh(tparam("T"));
  EXPECT_TRUE(f.ok(w.int_(), var(t)));
  EXPECT_TRUE(f.ok(var(t), w.float_()));
  EXPECT_EQ(root(t).bounds().lower, std::vector<Type>{w.int_()});
  EXPECT_EQ(root(t).bounds().upper, std::vector<Type>{w.float_()});
  // A lower bound beyond the upper one fails.
  EXPECT_TRUE(f.check(w.str(), var(t)).is_err());
}

// --- Structural rules ------------------------------------------------------------------------

TEST_F(SubsetTest, GradualTypesBoundTheOtherSidesVariables) {
  // Any matches a whole list type without looking inside, but the variables within must still
  // learn of it. Offered Any arrives as a lower bound and wanted Any as an upper bound; otherwise
  // these variables would be left with no bounds at all.
  Var t = fresh(tparam("T"));
  EXPECT_TRUE(f.ok(Type::any_explicit(), w.list(var(t))));
  EXPECT_EQ(root(t).bounds().lower, std::vector<Type>{Type::any_explicit()});
  Var s = fresh(tparam("S"));
  EXPECT_TRUE(f.ok(w.list(var(s)), Type::any_explicit()));
  EXPECT_EQ(root(s).bounds().upper, std::vector<Type>{Type::any_explicit()});
}

// With T or str wanted, str does not take int, so T gets int as a lower bound. With S or float
// wanted, float already takes int and S must stay untouched, although it stands first in the
// union. Trying S first would bind it for no reason.
TEST_F(SubsetTest, UnionOnWantTriesMembersWithoutVariablesFirst) {
  Var t = fresh(tparam("T"));
  EXPECT_TRUE(f.ok(w.int_(), w.heap().mk_union({var(t), w.str()})));
  EXPECT_EQ(root(t).bounds().lower, std::vector<Type>{w.int_()});
  Var s = fresh(tparam("S"));
  EXPECT_TRUE(f.ok(w.int_(), w.heap().mk_union({var(s), w.float_()})));
  EXPECT_TRUE(root(s).bounds().empty());
}

// One row for each structural rule, most of them in pairs where a small change turns the verdict.
// The tuple of int and str, for example, widens to a sequence of "int or str" but not to a
// sequence of int, because its second element does not fit.
TEST_F(SubsetTest, TheCaseTable) {
  Quantified bounded = tparam("B");
  bounded.restriction = Restriction::bound(w.int_());
  // A constrained parameter may turn out to be any one of its constraints, so it fits their union
  // but not int alone.
  Quantified constrained = tparam("C");
  constrained.restriction = Restriction::constraints({w.int_(), w.str()});
  // These parameters enter the table as types and not through fresh(), so they are opaque and
  // cannot be solved. Without a bound, this one fits object but not int.
  Quantified rigid = tparam("S");
  Quantified p = tparam("P", QuantifiedKind::ParamSpec);
  Class a = answers.define("A");
  Class b = answers.define("B");
  Type ta = w.instance(a), tb = w.instance(b);
  Type function = World::fn({pos("x", w.int_())}, w.int_());
  // The generic function and the generic alias have the same outer form and differ in their body.
  // The function counts as a FunctionType, the alias does not.
  Type generic_fn =
      Forallable(function.get<TypeKind::Function>()).forall(TParams::make({tparam("G")}));
  Type generic_alias = Forallable(TypeAliasData(TypeAlias::new_(Name("Al"), type_of(w.int_()),
                                                                TypeAliasStyle::Scoped)))
                           .forall(TParams::make({tparam("H")}));
  Type function_type = w.stdlib().function_type().to_type();
  // The last row also fixes the error kind: when no rule applies to a pair, the failure is the
  // generic Other.
  expect_cases(
      f,
      {
          {"Never to anything", Type::never(), w.str(), true},
          {"anything to object", w.list(w.str()), w.object(), true},
          {"union got, each member", u({w.int_(), w.bool_()}), w.float_(), true},
          {"union got, one member fails", u({w.int_(), w.str()}), w.float_(), false},
          {"intersection got, any member", w.heap().mk_intersect({w.str(), w.int_()}, w.int_()),
           w.float_(), true},
          {"bounded parameter through its bound", bounded.to_type(), u({w.int_(), w.str()}), true},
          {"bounded parameter to a rigid one", bounded.to_type(), rigid.to_type(), false},
          {"constrained to the union of its constraints", constrained.to_type(),
           u({w.int_(), w.str()}), true},
          {"constrained to one constraint", constrained.to_type(), w.int_(), false},
          {"unrestricted parameter as object", rigid.to_type(), w.object(), true},
          {"unrestricted parameter to int", rigid.to_type(), w.int_(), false},
          {"type of a union to a union of types", type_of(u({ta, tb})),
           w.heap().mk_union({type_of(ta), type_of(tb)}), true},
          {"tuple widened to a class", World::tuple({w.int_(), w.str()}),
           seq(u({w.int_(), w.str()})), true},
          {"tuple widened, element misfits", World::tuple({w.int_(), w.str()}), seq(w.int_()),
           false},
          {"function to FunctionType", function, function_type, true},
          {"generic function to FunctionType", generic_fn, function_type, true},
          {"generic alias to FunctionType", generic_alias, function_type, false},
          {"rigid ParamSpec accepts ...", Type::ellipsis(), p.to_type(), true},
          {"ParamSpec parameter to ...", p.to_type(), Type::ellipsis(), true},
          {"module to ModuleType",
           ModuleType::new_(Name("os"), {ModuleName::from_str("os")}).to_type(),
           w.stdlib().module_type().to_type(), true},
          {"nothing applies", w.int_(), World::tuple({}), false, SubsetError::Kind::Other},
      });
}

// The wanted signatures return str while the gradual callable returns int, so a check of the
// return types would refuse the pair. By default the gradual parameters are enough to match the
// overload; with strict_callable_subtyping they are not.
TEST_F(SubsetTest, GradualCallablesAgainstOverloads) {
  Type gradual = callable({varargs(Type::any_explicit()), kwargs(Type::any_explicit())}, w.int_());
  auto sig = [&](Type param, Type ret) {
    return OverloadType(Function(Callable::list({pos_only(std::move(param))}, std::move(ret)),
                                 World::fn({}, w.int_()).take<TypeKind::Function>().metadata));
  };
  // The metadata is taken from a throwaway function. Its own parameters and return type play no
  // part in the signatures.
  Type overload = Overload({sig(w.int_(), w.str()), sig(w.str(), w.str())},
                           World::fn({}, w.int_()).take<TypeKind::Function>().metadata)
                      .to_type();
  EXPECT_TRUE(f.ok(gradual, overload));
  // The setting belongs to the solver, so a second fixture is needed, and the int and str of the
  // compared signatures come from that fixture's world.
  SubsetFixture strict(SolverSettings{.strict_callable_subtyping = true});
  Type gradual2 =
      callable({varargs(Type::any_explicit()), kwargs(Type::any_explicit())}, strict.world.int_());
  Type overload2 = Overload({OverloadType(Function(
                                Callable::list({pos_only(strict.world.int_())}, strict.world.str()),
                                World::fn({}, w.int_()).take<TypeKind::Function>().metadata))},
                            World::fn({}, w.int_()).take<TypeKind::Function>().metadata)
                       .to_type();
  EXPECT_FALSE(strict.ok(gradual2, overload2));
}

// R and S are unrelated, so the return types alone make the first pair fail. The second pair is
// wrong in both parts, and its error kind shows which part was looked at first.
TEST_F(SubsetTest, ParametersAreCheckedBeforeTheReturnType) {
  Class r = answers.define("R");
  Class s = answers.define("S");
  SubsetResult bad_return = f.check(callable({pos_only(w.int_())}, w.instance(r)),
                                    callable({pos_only(w.int_())}, w.instance(s)));
  ASSERT_TRUE(bad_return.is_err());
  SubsetResult bad_params =
      f.check(callable({}, w.instance(r)), callable({pos_only(w.int_())}, w.instance(s)));
  ASSERT_TRUE(bad_params.is_err());
  EXPECT_EQ(bad_params.error().kind(), SubsetError::Kind::MissingPositionalParams);
}

TEST_F(SubsetTest, AliasesAreReadThroughTheAnswers) {
  // The alias holds the type of list[int], as a value would, while the rows below compare against
  // list[int] itself. Reading the alias has to take off that outer layer.
  TypeAlias ints = TypeAlias::new_(Name("Ints"), type_of(w.list(w.int_())), TypeAliasStyle::Scoped);
  answers.set_type_alias("Ints", ints);
  // The reference carries a name, a module and an index but not the aliased type, so the check can
  // succeed just by asking the answers for it.
  Type ref = Type::make<TypeKind::UntypedAlias>(
      TypeAliasData(TypeAliasRef{Name("Ints"), std::nullopt, ModuleName::from_str("t"),
                                 ModulePath::filesystem("t.py"), TypeAliasIndex{1}}));
  expect_cases(f, {
                      {"untyped alias wanted", w.list(w.int_()), ref, true},
                      {"untyped alias wanted, misfit", w.list(w.str()), ref, false},
                      {"untyped alias offered", ref, w.list(w.int_()), true},
                  });
}

// --- Messages --------------------------------------------------------------------------------

TEST_F(SubsetTest, ErrorMessages) {
  // An empty message means that the error has no wording of its own, as for Other and for an empty
  // specialization error.
  struct Case {
    SubsetError error;
    std::optional<std::string> message;
  };
  // Two different unsolved variables are both printed as `@_`, so a message does not depend on how
  // variables are numbered.
  Var v1 = solver.fresh_unwrap(solver.uniques());
  Var v2 = solver.fresh_unwrap(solver.uniques());
  Name td("TD");
  // The extra items rows differ in the type they carry: Never selects the wording for a closed
  // TypedDict, int the wording that names `extra_items`. Likewise one missing parameter gives the
  // singular text and two give the plural with a count.
  std::vector<Case> cases = {
      {SubsetError::missing_positional_params({w.int_()}),
       "Callable is missing a positional parameter with type `int`"},
      {SubsetError::missing_positional_params({w.int_(), w.str()}),
       "Callable is missing 2 positional parameters with types `int` and `str`"},
      {SubsetError::pos_param_name(Name("x"), Name("y")),
       "Positional parameter name mismatch: got `x`, want `y`"},
      {SubsetError::missing_attribute(Name("P"), Name("m")), "Protocol `P` requires attribute `m`"},
      {SubsetError::open_typed_dict(
           OpenTypedDictSubsetError{OpenTypedDictSubsetError::Kind::ExtraItemsType, Name("Open"),
                                    Name("Closed"), Name(), Type::never()}),
       "`Open` is an open TypedDict with unknown extra items, which cannot be unpacked into "
       "closed TypedDict `Closed`. Hint: add `closed=True` to the definition of `Open` to close "
       "it."},
      {SubsetError::open_typed_dict(
           OpenTypedDictSubsetError{OpenTypedDictSubsetError::Kind::ExtraItemsType, Name("Open"),
                                    Name("E"), Name(), w.int_()}),
       "`Open` is an open TypedDict with unknown extra items, which may not be compatible with "
       "`extra_items` type `int` in `E`. Hint: add `closed=True` to the definition of `Open` to "
       "close it."},
      {SubsetError::typed_dict(TypedDictSubsetError{TypedDictSubsetError::Kind::InvariantFieldType,
                                                    Name("G"), Name("W"), Name("a"),
                                                    w.list(var(v1)), w.list(var(v2))}),
       "Field `a` in `G` has type `list[@_]`, which is not consistent with `list[@_]` in `W` "
       "(read-write fields must have the same type)"},
      {SubsetError::internal("oops"), "Torvane internal error: oops"},
      {SubsetError::type_of_protocol(Name("P")),
       "Only concrete classes may be assigned to `type[P]` because `P` is a protocol"},
      {SubsetError::type_of_special_form(SpecialForm::Callable),
       "`type` cannot accept special form `Callable` as an argument"},
      {SubsetError::unpacked_kwargs_open(td),
       "Callable without `**kwargs` cannot be assigned to callable with `**kwargs: "
       "Unpack[TD]`, because `TD` is not closed and may have additional unknown keys"},
      {SubsetError::other(), std::nullopt},
      {SubsetError::type_var_specialization({}), std::nullopt},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(c.error.to_error_msg(), c.message);
  }
}

} // namespace
} // namespace torvane
