// Parameter lists and ParamSpec forms, overloads and generic callables.

#include "lib/solver/subset.h"

#include "lib/solver/testing/cases.h"
#include "types/simplify.h"
#include "types/stdlib.h"
#include "types/type_ops.h"

#include <gtest/gtest.h>

namespace torvane {
namespace {

using namespace testing;

// Exercises the callable rules in two ways: tables of got and want pairs run through
// `expect_cases`, and simulated calls. A simulated call installs a context pointing at a
// `CallBoundary`, runs one comparison in a `Subset`, and then lets `finish_call_boundary` settle
// the variables. Those tests look first at what the comparison left in the boundary or on the
// variables, and after the finish at errors, result rows and solved types. The order matters,
// because a comparison that passes inside a call may still produce its error or its answer only at
// the finish. All helpers work on one `SubsetFixture`, so the types, variables and answers of a
// test share one world and one solver.
class SubsetCallableTest : public ::testing::Test {
protected:
  // Must stay the first member: the references below bind to its parts, and members are
  // initialised in declaration order.
  SubsetFixture f;
  World &w = f.world;
  Solver &solver = f.solver;
  FakeAnswers &answers = f.answers;

  Quantified tparam(std::string_view name, QuantifiedKind kind = QuantifiedKind::TypeVar) {
    return w.tparam(name, kind);
  }
  // Passes the one parameter as a span of length one, so the returned handle holds a single
  // variable at index 0. A temporary argument is fine, since it lives until the call returns.
  Var fresh(const Quantified &q) {
    return solver.fresh_quantified_vars({&q, 1}, solver.uniques())[0];
  }
  // Returns the variable by value, so a test can inspect it after the temporary from
  // `lock_variables` is gone.
  Variable root(Var v) { return solver.lock_variables()->root_variable(v); }
  Type u(std::vector<Type> ts) { return unions(std::move(ts), w.heap()); }
  // Takes the metadata of a throwaway `() -> int` function. Signatures and overloads need some
  // metadata to be built, and no test here looks at it.
  FuncMetadata md() { return World::fn({}, w.int_()).take<TypeKind::Function>().metadata; }
  Type function(std::vector<Param> ps, Type ret) {
    return World::fn(std::move(ps), std::move(ret));
  }
  OverloadType sig(std::vector<Param> ps, Type ret) {
    return OverloadType(Function(Callable::list(std::move(ps), std::move(ret)), md()));
  }
  // The order of `sigs` matters to callers: the captured branches are later checked by
  // `overload_index`, 0 for the first signature and 1 for the second.
  Type overload(std::vector<OverloadType> sigs) {
    return Overload(std::move(sigs), md()).to_type();
  }
  Type typed_dict(const Class &c) { return Type::make<TypeKind::TypedDict>(TypedDict(c, TArgs())); }
  // The context of checking the first argument of a call that owns `boundary`.
  static CallContext first_argument_of(CallBoundary &boundary) {
    CallContext ctx;
    // Only a pointer is stored, so the boundary must outlive every check run under this context.
    ctx.boundary = &boundary;
    // Captures made during the check are filed under this key, and the tests look them up with the
    // same `positional(0)`.
    ctx.argument_site = ArgumentKey::positional(0);
    ctx.polarity = Polarity::Positive;
    return ctx;
  }
};

// --- Parameter lists -------------------------------------------------------------------------

TEST_F(SubsetCallableTest, ParameterLists) {
  Type i = w.int_(), s = w.str(), fl = w.float_();
  // `*args: *tuple[int, int]` stands for exactly two positional arguments. A plain `*args: int`
  // can serve that, but not the other way round, because a caller of plain `*args` may pass any
  // number.
  Type unpacked_pair = unpack(World::tuple({i, i}));
  // `TD` declares only `a` and leaves further keys open, so as wanted `**kwargs` it may bring keys
  // that a callable with just `a` has no place for. `Closed` has the same field and rules such
  // keys out, which turns the refusal into a success.
  Class td = answers.define_typed_dict("TD", {{"a", TypedDictField{i, true, {}}}});
  Class closed = answers.define_typed_dict("Closed", {{"a", TypedDictField{i, true, {}}}},
                                           ExtraItems::closed());
  using K = SubsetError::Kind;
  // Each row gives a name, got, want, the expected outcome and, for some failures, the error kind
  // and message. Parameters compare in reverse: `(x: float)` serves `(x: int)` because every int
  // it is handed is acceptable as a float. In the `*args` rows, `(*args: int)` takes a wanted `x`
  // by position but must also accept it by keyword, so it passes only once `**kwargs: int` is
  // there too.
  expect_cases(
      f, {
             {"contravariant parameter", callable({pos("x", fl)}, i), callable({pos("x", i)}, i),
              true},
             {"covariant parameter refused", callable({pos("x", i)}, i),
              callable({pos("x", fl)}, i), false},
             {"positional-only cannot serve a keyword-capable one",
              callable({named_pos_only("x", i)}, i), callable({pos("y", i)}, i), false, K::Other},
             {"names of positional parameters must agree", callable({pos("x", i)}, i),
              callable({pos("y", i)}, i), false, K::PosParamName,
              "Positional parameter name mismatch: got `x`, want `y`"},
             {"names of positional-only wants are free", callable({pos("y", i)}, i),
              callable({named_pos_only("x", i)}, i), true},
             {"a required parameter for an optional one", callable({pos("a", i)}, i),
              callable({pos_opt("a", i)}, i), false, K::Other},
             {"an optional parameter for a required one", callable({pos_opt("a", i)}, i),
              callable({pos("a", i)}, i), true},
             {"missing positionals", callable({}, i), callable({pos("a", i), pos_opt("b", s)}, i),
              false, K::MissingPositionalParams,
              "Callable is missing 2 positional parameters with types `int` and `str`"},
             {"missing **kwargs", callable({}, i), callable({kwargs(i)}, i), false, K::Other},
             {"missing keyword", callable({}, i), callable({kw_opt("k", i)}, i), false, K::Other},
             {"*args must also take the keyword", callable({varargs(i)}, i),
              callable({pos("x", i)}, i), false, K::Other},
             {"*args and **kwargs take a positional", callable({varargs(i), kwargs(i)}, i),
              callable({pos("x", i)}, i), true},
             {"optional prefixes for an unpacked *args",
              callable({pos("a", i), pos_opt("b", i), kw_opt("k", i)}, i),
              callable({varargs(unpacked_pair)}, i), true},
             {"a positional-only never supplied", callable({named_pos_only("x", i), kw("k", i)}, i),
              callable({kw("k", i)}, i), false, K::Other},
             {"keyword-only by name", callable({kw("k", fl)}, i), callable({kw("k", i)}, i), true},
             {"unpacked TypedDict kwargs by name", callable({kwargs(unpack(typed_dict(td)))}, i),
              callable({kw("a", i), kw("b", s)}, i), true},
             {"open TypedDict kwargs wanted", callable({kw_opt("a", i)}, i),
              callable({kwargs(unpack(typed_dict(td)))}, i), false, K::UnpackedKwargsOpen},
             {"closed TypedDict kwargs wanted", callable({kw_opt("a", i)}, i),
              callable({kwargs(unpack(typed_dict(closed)))}, i), true},
             {"*args against *args", callable({varargs(fl)}, i), callable({varargs(i)}, i), true},
             {"plain *args against unpacked *args", callable({varargs(i)}, i),
              callable({varargs(unpacked_pair)}, i), true},
             {"unpacked *args against plain *args", callable({varargs(unpacked_pair)}, i),
              callable({varargs(i)}, i), false},
         });
}

TEST_F(SubsetCallableTest, GradualAndPartialSignatures) {
  Type i = w.int_();
  Quantified p = tparam("P", QuantifiedKind::ParamSpec);
  // Written out with explicit `Any`, this list is expected to behave like `...` on either side
  // under the default settings.
  Type any_list = callable({varargs(Type::any_explicit()), kwargs(Type::any_explicit())}, i);
  // A partial list is not held to its known parameters here: `(x: int)` is accepted for `(y:
  // str)`, although both the name and the type disagree.
  Type partial = Callable(Params::partial(ParamList(std::vector<Param>{pos("x", i)})), i).to_type();
  expect_cases(
      f, {
             {"... offered", Callable::ellipsis(i).to_type(), callable({pos("x", i)}, i), true},
             {"... wanted", callable({pos("x", i), kw("k", i)}, i), Callable::ellipsis(i).to_type(),
              true},
             {"ParamSpec offered to ...", w.heap().mk_callable_param_spec(p.to_type(), i),
              Callable::ellipsis(i).to_type(), true},
             {"(*args: Any, **kwargs: Any) offered", any_list,
              callable({pos("x", w.str()), kw("k", i)}, i), true},
             {"(*args: Any, **kwargs: Any) wanted", callable({pos("x", i)}, i), any_list, true},
             {"partial on either side", partial, callable({pos("y", w.str())}, i), true},
         });
  // A second fixture is needed because strictness is a setting of the solver. The forgiveness of
  // failures on a gradual side is switched off here, so pairs accepted above are now refused.
  SubsetFixture strict(
      SolverSettings{.strict_callable_subtyping = true, .strict_partial_subtyping = true});
  // Taken from the strict fixture's own world, so that no type built from `f` enters these two
  // checks.
  Type si = strict.world.int_();
  Type strict_any = callable({varargs(Type::any_explicit()), kwargs(Type::any_explicit())}, si);
  EXPECT_FALSE(strict.ok(callable({pos("x", si)}, si), strict_any));
  Type strict_partial =
      Callable(Params::partial(ParamList(std::vector<Param>{pos("x", si)})), si).to_type();
  // The same shape of pair as the last row of the table, now refused because of
  // `strict_partial_subtyping`.
  EXPECT_FALSE(strict.ok(strict_partial, callable({pos("y", strict.world.str())}, si)));
}

TEST_F(SubsetCallableTest, ParamSpecForms) {
  Type i = w.int_(), s = w.str();
  Quantified p = tparam("P", QuantifiedKind::ParamSpec);
  // Builds `Concatenate[prefix..., spec] -> int`, with each prefix entry a required
  // positional-only parameter without a name.
  auto concat = [&](std::vector<Type> prefix, Type spec) {
    std::vector<PrefixParam> ps;
    for (auto &t : prefix)
      ps.push_back(PrefixParam::pos_only(std::nullopt, t, Required::required()));
    return w.heap().mk_callable_concatenate(std::move(ps), std::move(spec), i);
  };
  // In these rows `P` is the declared parameter itself, not a solver variable, so nothing can be
  // bound to it. It matches itself behind an equal prefix, but `Concatenate[int, P]` cannot stand
  // for `(int, str)`, since `P` is not known to be `[str]`.
  expect_cases(
      f,
      {
          {"same ParamSpec", w.heap().mk_callable_param_spec(p.to_type(), i),
           w.heap().mk_callable_param_spec(p.to_type(), i), true},
          {"same prefix and ParamSpec", concat({i}, p.to_type()), concat({i}, p.to_type()), true},
          {"different prefix", concat({s}, p.to_type()), concat({i}, p.to_type()), false},
          {"a list shorter than the prefix", callable({}, i), concat({i}, p.to_type()), false},
          {"ParamSpec form to a list of other parameters", concat({i}, p.to_type()),
           callable({pos_only(i), pos_only(s)}, i), false},
      });
  // A list against Concatenate[int, P] binds P to the rest of the list.
  Var pv = fresh(p);
  // Here the specification is a solver variable and can be bound: the prefix `int` uses up the
  // first parameter of `(int, str)`, which leaves the one-item list `[str]` as the value of `P`.
  EXPECT_TRUE(f.ok(callable({pos_only(i), pos_only(s)}, i), concat({i}, Type::var(pv))));
  Type bound = solver.force_var(pv);
  ASSERT_TRUE(bound.is(TypeKind::ParamSpecValue));
  // Asserted rather than expected, because the next line reads item 0.
  ASSERT_EQ(bound.get<TypeKind::ParamSpecValue>().size(), 1u);
  EXPECT_EQ(bound.get<TypeKind::ParamSpecValue>().items()[0].ty(), s);
}

// --- Overloads -------------------------------------------------------------------------------

TEST_F(SubsetCallableTest, OverloadsOutsideCalls) {
  Type i = w.int_(), s = w.str();
  Type ov = overload({sig({pos_only(i)}, i), sig({pos_only(s)}, s)});
  // For `(int | str) -> int | str` no single signature takes the union, but `int` goes to the
  // first and `str` to the second, and both returns lie within the wanted one. A parameter that
  // can also be passed by keyword gets no such expansion. With the overload wanted, `(object) ->
  // int` fails on `(str) -> str`, while `(object) -> bool` fits both signatures returning `int`,
  // as `bool` is a subclass of `int`.
  expect_cases(
      f, {
             {"one signature fits", ov, callable({pos_only(i)}, i), true},
             {"covered by expansion", ov, callable({pos_only(u({i, s}))}, u({i, s})), true},
             {"keyword-capable parameter: no expansion", ov,
              callable({pos("x", u({i, s}))}, u({i, s})), false, SubsetError::Kind::Other},
             {"overload wanted: every signature", function({pos_only(w.object())}, i), ov, false},
             {"overload wanted, all fit", function({pos_only(w.object())}, w.bool_()),
              overload({sig({pos_only(i)}, i), sig({pos_only(s)}, i)}), true},
         });
}

TEST_F(SubsetCallableTest, OverloadedMembersMergeTheirSolutions) {
  Type i = w.int_(), s = w.str();
  // A plain list of callables under `TypeKind::Overloaded`, unlike the `Overload` value that the
  // `overload` helper builds.
  Type overloaded = Type::make<TypeKind::Overloaded>(
      TypeList{callable({pos_only(i)}, i), callable({pos_only(s)}, s)});
  Quantified t = tparam("T");
  Var v = fresh(t);
  Type want = callable({pos_only(Type::var(v))}, Type::var(v));
  EXPECT_TRUE(f.ok(overloaded, want));
  // The first member alone would solve the variable to `int` and the second to `str`; outside a
  // call both solutions are kept as a union.
  EXPECT_EQ(solver.force_var(v), u({i, s}));
}

TEST_F(SubsetCallableTest, InsideACallFittingOverloadsBecomeBranches) {
  Type i = w.int_(), s = w.str();
  Type ov = overload({sig({pos_only(i)}, i), sig({pos_only(s)}, s)});
  Quantified t = tparam("T");
  Var v = fresh(t);
  CallBoundary boundary;
  CallContext ctx = first_argument_of(boundary);
  // `Subset` can be neither copied nor moved, so this works only because the returned temporary is
  // constructed directly in `sub`.
  Subset sub = f.subset();
  SubsetResult r = sub.with_active_call_context(
      ctx, [&] { return sub.is_subset_eq(ov, callable({pos_only(Type::var(v))}, Type::var(v))); });
  EXPECT_TRUE(r.is_ok());
  // The check succeeded without touching the variable: it is still unsolved and has no bounds. The
  // candidates sit in the boundary instead, one branch for each fitting signature.
  EXPECT_TRUE(root(v).is_quantified());
  EXPECT_TRUE(root(v).bounds().empty());
  boundary.with_state([&](CallBoundaryState &st) {
    const auto *branches = st.captures.branches.get(ArgumentKey::positional(0));
    ASSERT_TRUE(branches);
    ASSERT_EQ(branches->size(), 2u);
    EXPECT_EQ((*branches)[0].overload_index, 0u);
    EXPECT_EQ((*branches)[1].overload_index, 1u);
    // The variable is handed to the boundary by hand, and only after the check. It must be there
    // before the finish below, which settles the deferred variables.
    st.deferred.push_back(QuantifiedHandle{{v}});
  });
  FinishResult fin = solver.finish_call_boundary(boundary, answers);
  EXPECT_TRUE(fin.errors.empty());
  EXPECT_EQ(fin.table.rows.size(), 2u);
  // Read outside the rows, the variable is the union of the branch solutions. Read through
  // `per_row`, it is `int` in the first row and `str` in the second.
  EXPECT_EQ(solver.force_var(v), u({i, s}));
  EXPECT_EQ(solver.per_row(fin.table.rows, [&] { return solver.expand(Type::var(v)); }),
            (std::vector<Type>{i, s}));
}

TEST_F(SubsetCallableTest, InsideACallEachBranchKeepsItsOwnReturn) {
  // An overload passed for Callable[[T], R]: R, only in want's return, is captured with T, so
  // the rows pair each parameter with its own return instead of R joining both.
  Type i = w.int_(), s = w.str(), b = w.bytes();
  // The second signature returns `bytes`, not `str`, so that the values of R can be told apart
  // from those of T.
  Type ov = overload({sig({pos_only(i)}, i), sig({pos_only(s)}, b)});
  Var tv = fresh(tparam("T"));
  Var rv = fresh(tparam("R"));
  CallBoundary boundary;
  // Both variables are deferred before the check, as for a call whose signature declares T and R.
  boundary.defer_quantified(QuantifiedHandle{{tv, rv}});
  CallContext ctx = first_argument_of(boundary);
  Subset sub = f.subset();
  Type want = callable({pos_only(Type::var(tv))}, Type::var(rv));
  EXPECT_TRUE(
      sub.with_active_call_context(ctx, [&] { return sub.is_subset_eq(ov, want); }).is_ok());
  // R must have no bounds at this point. Had the comparison written to it directly, `int` and
  // `bytes` would both have landed on the one variable and the pairing with T would be lost.
  EXPECT_TRUE(root(rv).bounds().empty());
  FinishResult fin = solver.finish_call_boundary(boundary, answers);
  ASSERT_EQ(fin.table.rows.size(), 2u);
  EXPECT_EQ(solver.per_row(fin.table.rows, [&] { return solver.expand(Type::var(rv)); }),
            (std::vector<Type>{i, b}));
}

TEST_F(SubsetCallableTest, InsideACallWithoutTheArgumentsVariablesOverloadsAreJudgedPlainly) {
  Type i = w.int_(), s = w.str();
  Type ov = overload({sig({pos_only(i)}, i), sig({pos_only(s)}, s)});
  CallBoundary boundary;
  CallContext ctx = first_argument_of(boundary);
  Subset sub = f.subset();
  // The wanted `(int) -> int` contains no solver variable, so there is nothing for branches to
  // tell apart. The first signature simply fits, and the boundary's captures stay empty.
  SubsetResult r = sub.with_active_call_context(
      ctx, [&] { return sub.is_subset_eq(ov, callable({pos_only(i)}, i)); });
  EXPECT_TRUE(r.is_ok());
  boundary.with_state([&](CallBoundaryState &st) { EXPECT_TRUE(st.captures.branches.empty()); });
  (void)solver.finish_call_boundary(boundary, answers);
}

// --- Generic callables -----------------------------------------------------------------------

TEST_F(SubsetCallableTest, AGenericIdentityFitsAConcreteCallable) {
  Quantified t = tparam("T");
  Type body = function({pos_only(t.to_type())}, t.to_type());
  Type identity = Forallable(body.get<TypeKind::Function>()).forall(TParams::make({t}));
  // Read through a temporary, so nothing obtained from `lock_variables` is still held while the
  // check below creates its variable.
  size_t before = solver.lock_variables()->size();
  EXPECT_TRUE(f.ok(identity, callable({pos_only(w.int_())}, w.int_())));
  auto vars = solver.lock_variables();
  // Exactly one variable was added, the one standing in for T when the generic was instantiated.
  // It stays in the table after the check.
  EXPECT_EQ(vars->size(), before + 1);
}

TEST_F(SubsetCallableTest, ABrokenBoundSurfacesWhenTheGenericIsFinished) {
  Quantified t = tparam("T");
  // Set before `body` and `generic` are built, so that both the signature and the declared
  // parameter carry the bound.
  t.restriction = Restriction::bound(w.str());
  Type body = function({pos_only(t.to_type())}, t.to_type());
  Type generic = Forallable(body.get<TypeKind::Function>()).forall(TParams::make({t}));
  Type want = callable({pos_only(w.int_())}, w.int_());
  // Matching `(T) -> T` with `(int) -> int` asks T to be `int`, which breaks the bound `str`. With
  // no boundary to postpone to, the violation becomes the result of the check itself.
  SubsetResult r = f.check(generic, want);
  ASSERT_TRUE(r.is_err());
  EXPECT_EQ(r.error().kind(), SubsetError::Kind::TypeVarSpecialization);

  // Inside a call with a boundary the check passes; the error comes with the call's finish.
  CallBoundary boundary;
  CallContext ctx = first_argument_of(boundary);
  Subset sub = f.subset();
  EXPECT_TRUE(
      sub.with_active_call_context(ctx, [&] { return sub.is_subset_eq(generic, want); }).is_ok());
  FinishResult fin = solver.finish_call_boundary(boundary, answers);
  ASSERT_EQ(fin.errors.size(), 1u);
  EXPECT_EQ(fin.errors[0].kind(), TypeVarSpecializationError::Kind::Bound);
}

TEST_F(SubsetCallableTest, FreeVariablesOfAGenericArgumentStayGeneric) {
  // f(g) where g: def [T](x: T) -> T is passed for a parameter of type Callable[[S], S].
  Quantified t = tparam("T");
  Type body = function({pos_only(t.to_type())}, t.to_type());
  Type generic = Forallable(body.get<TypeKind::Function>()).forall(TParams::make({t}));
  Quantified s = tparam("S");
  Var sv = fresh(s);
  Var rv = fresh(tparam("R"));
  CallBoundary boundary;
  // S and R are registered with the boundary first, so that the finish below settles them together
  // with whatever the argument adds.
  boundary.defer_quantified(QuantifiedHandle{{sv, rv}});
  CallContext ctx = first_argument_of(boundary);
  Subset sub = f.subset();
  // The wanted type is `(S) -> list[R]`: S occurs in a parameter and R only in the return, which
  // is what separates the two flags checked below.
  Type want = callable({pos_only(Type::var(sv))}, w.list(Type::var(rv)));
  EXPECT_TRUE(
      sub.with_active_call_context(ctx, [&] { return sub.is_subset_eq(generic, want); }).is_ok());
  boundary.with_state([&](CallBoundaryState &st) {
    const bool *flag = st.captures.free_quantified.get(sv);
    // A missing entry yields a null pointer, so presence is asserted before the flag is read. An
    // `ASSERT` in this lambda leaves only the lambda, and the test body goes on to the finish.
    ASSERT_TRUE(flag);
    EXPECT_TRUE(*flag);
    // A variable of want that occurs only in its return type is recorded, not free.
    const bool *ret_flag = st.captures.free_quantified.get(rv);
    ASSERT_TRUE(ret_flag);
    EXPECT_FALSE(*ret_flag);
  });
  FinishResult fin = solver.finish_call_boundary(boundary, answers);
  EXPECT_TRUE(fin.errors.empty());
  // S and the argument's T were merged and bounded above by list[R]; R, recorded but not free,
  // took its gradual form.
  EXPECT_EQ(solver.expand(Type::var(sv)), w.list(Type::any_implicit()));
}

TEST_F(SubsetCallableTest, AFreeVariableLeftUnsolvedFinishesAsAParameterToDeclare) {
  // f(g) with g: def [T](x: T) -> T for Callable[[S], S] and nothing else solving S: S stays T,
  // marked so that the callable of the call's result declares it.
  Quantified t = tparam("T");
  Type body = function({pos_only(t.to_type())}, t.to_type());
  Type generic = Forallable(body.get<TypeKind::Function>()).forall(TParams::make({t}));
  Var sv = fresh(tparam("S"));
  CallBoundary boundary;
  boundary.defer_quantified(QuantifiedHandle{{sv}});
  CallContext ctx = first_argument_of(boundary);
  Subset sub = f.subset();
  Type want = callable({pos_only(Type::var(sv))}, Type::var(sv));
  EXPECT_TRUE(
      sub.with_active_call_context(ctx, [&] { return sub.is_subset_eq(generic, want); }).is_ok());
  FinishResult fin = solver.finish_call_boundary(boundary, answers);
  EXPECT_TRUE(fin.errors.empty());
  // Kept in a local because `q` points into it.
  Type solved = solver.expand(Type::var(sv));
  const Quantified *q = solved.get_if<TypeKind::Quantified>();
  ASSERT_TRUE(q);
  // The answer is still a type parameter, not `Any` and not an error; this flag is what sets it
  // apart from an ordinary one.
  EXPECT_TRUE(q->needs_finalization);
}

TEST_F(SubsetCallableTest, BindingAMethodLeavesTheCallContextAlone) {
  Class c = answers.define("C");
  Type fn = function({pos("self", w.instance(c)), pos("x", w.int_())}, w.str());
  // Pairs the receiver with the function. Comparing it with a callable drops `self`, so `(self: C,
  // x: int) -> str` is judged as `(x: int) -> str`.
  Type bm = Type::make<TypeKind::BoundMethod>(
      BoundMethod{w.instance(c), BoundMethodType(fn.get<TypeKind::Function>())});
  CallBoundary boundary;
  CallContext ctx = first_argument_of(boundary);
  Subset sub = f.subset();
  EXPECT_TRUE(
      sub.with_active_call_context(
             ctx, [&] { return sub.is_subset_eq(bm, callable({pos("x", w.int_())}, w.str())); })
          .is_ok());
  // The `Subset` started without a boundary, so once the check returns the context in force must
  // have none again.
  EXPECT_EQ(sub.active_call_context().boundary, nullptr);
  (void)solver.finish_call_boundary(boundary, answers);
}

// Every way of passing a context installs it for the check alone: a held one, a temporary, an
// optional (none leaves the current one), and the installed context itself, nested.
TEST_F(SubsetCallableTest, AnInstalledCallContextLastsForItsCheck) {
  Subset sub = f.subset();
  CallContext held;
  held.argument_site = ArgumentKey::positional(3);
  // Reports the index of the installed argument site, or -1 when there is none, which is the state
  // `sub` starts in.
  auto site_seen = [&] {
    const auto &site = sub.active_call_context().argument_site;
    return site ? static_cast<int>(site->index) : -1;
  };
  // Runs inside the check, so it sees the context in force at that moment. It returns success
  // because `with_active_call_context` needs a `SubsetResult` from its callable.
  auto expect_site = [&](int site) {
    EXPECT_EQ(site_seen(), site);
    return SubsetResult::ok();
  };
  (void)sub.with_active_call_context(held, [&] { return expect_site(3); });
  EXPECT_EQ(site_seen(), -1);
  // Passing a named context must leave it intact, as it is only read or copied and never moved
  // from.
  EXPECT_EQ(held.argument_site, ArgumentKey::positional(3));
  CallContext temporary;
  // A different index from the held one, so a context left over from the first check would show up
  // as 3 instead of 5.
  temporary.argument_site = ArgumentKey::positional(5);
  (void)sub.with_active_call_context(std::move(temporary), [&] { return expect_site(5); });
  EXPECT_EQ(site_seen(), -1);
  (void)sub.with_active_call_context(std::optional<CallContext>(held), [&] {
    (void)sub.with_active_call_context(std::optional<CallContext>(),
                                       [&] { return expect_site(3); });
    (void)sub.with_active_call_context(sub.active_call_context(), [&] { return expect_site(3); });
    // Still 3 after two nested calls. The empty optional runs its check without installing
    // anything, and the installed context passed back is recognised by its address, so it is
    // neither replaced nor moved onto itself.
    return expect_site(3);
  });
  EXPECT_EQ(site_seen(), -1);
}

} // namespace
} // namespace torvane
