// Visiting and rewriting, substitution of type parameters, and generic and bound callables.

#include "types/heap.h"
#include "types/testing/world.h"
#include "types/type_ops.h"
#include "types/visit.h"

#include <gtest/gtest.h>

namespace torvane {
namespace {

using testing::World;

// GoogleTest builds a new fixture for each test, so each test has its own `World`. Types compared
// within one test therefore come from the same builder.
class VisitTest : public ::testing::Test {
protected:
  // The id is chosen by the caller, so a test can look for an exact number. Two calls with the
  // same `n` give equal types, which lets `var(1)` be built a second time as the expected value.
  Type var(uint64_t n) { return Type::var(Var{Unique(n)}); }
  World w;
};

// The solver variable sits only in the metadata, so an empty collection and a failed search show
// that the metadata slot was not handed out. The rewrite of int to str then shows that the walk
// does enter the annotated type, so the empty results do not come from skipping the whole node.
TEST_F(VisitTest, AnnotatedMetadataIsNeverVisited) {
  Type t = Type::make<TypeKind::Annotated>(Annotated{w.int_(), {var(1)}});
  EXPECT_TRUE(collect_all_vars(t).empty());
  EXPECT_FALSE(any(t, [](const Type &n) { return n.is(TypeKind::Var); }));
  Type r = transform(t, [&](Type &n) {
    if (n == w.int_()) n = w.str();
  });
  EXPECT_EQ(r.get<TypeKind::Annotated>().ty, w.str());
  EXPECT_EQ(r.get<TypeKind::Annotated>().metadata[0], var(1));
}

TEST_F(VisitTest, ProtocolEntryPoints) {
  Type l = w.list(w.int_());
  std::vector<Type> seen;
  // A `Type` picks the overload that calls the function once, on the type itself. For list[int]
  // the element int is therefore not seen. The `Callable` below picks the record template, which
  // goes through its `recurse` and hands out four types.
  visit(l, [&](const Type &t) { seen.push_back(t); });
  EXPECT_EQ(seen, std::vector<Type>{l}) << "a type is handed out itself";
  seen.clear();
  // A signature with a ParamSpec: the prefix types, the ParamSpec, then the return type.
  Quantified p = w.tparam("P", QuantifiedKind::ParamSpec);
  Callable c(
      Params::param_spec({PrefixParam::pos_only(std::nullopt, w.int_(), Required::required()),
                          PrefixParam::pos_only(std::nullopt, w.str(), Required::required())},
                         p.to_type()),
      w.bool_());
  visit(c, [&](const Type &t) { seen.push_back(t); });
  EXPECT_EQ(seen, (std::vector<Type>{w.int_(), w.str(), p.to_type(), w.bool_()}));
  seen.clear();
  // The old value is recorded before the slot is overwritten, so `seen` counts the slots as they
  // were. The return type comes last, so finding bytes in `c.ret` shows that the final slot was
  // handed out as a reference into the record and not as a copy.
  visit_mut(c, [&](Type &t) {
    seen.push_back(t);
    t = w.bytes();
  });
  EXPECT_EQ(seen.size(), 4u);
  EXPECT_EQ(c.ret, w.bytes());
}

TEST_F(VisitTest, GenericParametersAreReadOnlyChildren) {
  Quantified t = w.tparam("T");
  t.restriction = Restriction::bound(var(7));
  // The body does not mention T, so the bound is reached only through the parameter list.
  Type g =
      Forallable(World::callable({World::pos("x", w.int_())}, w.str()).take<TypeKind::Callable>())
          .forall(TParams::make({t}));
  // The single hit has id 7, the variable in T's bound. The read-only walk must therefore pass
  // through the parameter list, since neither int nor str in the body holds a variable.
  auto vars = collect_all_vars(g);
  ASSERT_EQ(vars.size(), 1u);
  EXPECT_EQ(vars[0].id, Unique(7));
  EXPECT_TRUE(any(g, [](const Type &n) { return n.is(TypeKind::Var); }));
  Type r = transform(g, [&](Type &n) {
    if (n.is(TypeKind::Var)) n = w.int_();
  });
  EXPECT_EQ(r, g); // the bound is not reached by rewriting
}

// Only variables used as types are reported. The args form of a ParamSpec, a `Self` type and a
// literal report nothing, and T's default D is not followed, so T gives one entry and not two. In
// dict[T, T] the variable fills two slots, but `collect_quantifieds` compares the pointed-to
// values and keeps one.
TEST_F(VisitTest, TypeVariablesReported) {
  Quantified p = w.tparam("P", QuantifiedKind::ParamSpec);
  Quantified t = w.tparam("T");
  t.default_ty = w.tparam("D").to_type();
  auto reported = [&](const Type &ty) {
    std::vector<TypeVariable::Kind> kinds;
    visit_type_variables(ty, [&](const TypeVariable &v) { kinds.push_back(v.kind); });
    return kinds;
  };
  EXPECT_TRUE(reported(w.heap().mk_args(p)).empty());
  EXPECT_EQ(reported(t.to_type()), std::vector{TypeVariable::Kind::Quantified});
  EXPECT_EQ(reported(w.list(t.to_type())), std::vector{TypeVariable::Kind::Quantified});
  Class c = w.cls("m", "C");
  EXPECT_TRUE(reported(Type::make<TypeKind::SelfType>(ClassType(c))).empty());
  EXPECT_TRUE(reported(World::lit(3)).empty());
  EXPECT_EQ(collect_quantifieds(w.dict(t.to_type(), t.to_type())).size(), 1u);
}

TEST_F(VisitTest, TransformIsBottomUpAndDoesNotWalkReplacements) {
  Type t = w.heap().mk_union({w.list(w.int_()), Type::none()});
  std::vector<std::string> seen;
  // The result is dropped on purpose, as only the order matters here. `transform` takes its type
  // by value, so `t` is still list[int] | None for the second run.
  transform(t, [&](Type &n) { seen.push_back(fmt::format("{}", n)); });
  EXPECT_EQ(seen, (std::vector<std::string>{"int", "list[int]", "None", "list[int] | None"}));
  seen.clear();
  Type r = transform(t, [&](Type &n) {
    seen.push_back(fmt::format("{}", n));
    if (n == w.int_()) n = w.list(w.str()); // the new list[str] is not walked
  });
  // The four calls are for the replaced int, the list around it, None and the union. Walking the
  // replacement would add calls for str and list[str]. It would also be open-ended for a rewrite
  // whose result contains its own trigger.
  EXPECT_EQ(seen.size(), 4u);
  EXPECT_EQ(r, w.heap().mk_union({w.list(w.list(w.str())), Type::none()}));
}

TEST_F(VisitTest, CollectsEverySolverVariable) {
  Type t = w.heap().mk_union({w.list(var(4)), w.dict(var(4), var(4))});
  // One variable comes from the list and two from the dict. Callers that need distinct variables
  // must remove the repeats themselves.
  EXPECT_EQ(collect_all_vars(t).size(), 3u);
}

// `same_word` tests whether two types still hold the same payload, which is stricter than
// equality: a rebuilt but equal type would fail it. The first rewrite changes nothing and must
// keep the sharing. The second changes an int three levels down, so the tuple, the list and the
// dict around it are all replaced for `t`, while `shared` still reads int.
TEST_F(VisitTest, RewritingASharedTypeThatDoesNotChangeCopiesNothing) {
  Type t = w.dict(w.str(), w.list(World::tuple_of(w.int_())));
  Type shared = t;
  transform_mut(t, [](Type &) {});
  EXPECT_TRUE(t.same_word(shared));
  transform_mut(t, [&](Type &n) {
    if (n == w.int_()) n = w.bytes();
  });
  EXPECT_FALSE(t.same_word(shared));
  EXPECT_EQ(shared, w.dict(w.str(), w.list(World::tuple_of(w.int_()))));
  EXPECT_EQ(t, w.dict(w.str(), w.list(World::tuple_of(w.bytes()))));
}

TEST_F(VisitTest, SignatureRewriters) {
  Quantified t = w.tparam("T");
  auto tps = TParams::make({t});
  int calls = 0;
  auto count = [&](Callable &, Arc<TParams> &) { ++calls; };
  TypeAlias alias = TypeAlias::new_(Name("A"), w.int_(), TypeAliasStyle::Scoped);
  // A type alias has no signature, so the rewrite is not called and the count stays 0. The
  // parameter list is still put around the body, which is why the result is a Forall.
  Type r = forallable_transform(Forallable(TypeAliasData(alias)), tps, count);
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(r.is(TypeKind::Forall));

  Function f = World::fn({World::pos("x", t.to_type())}, t.to_type()).take<TypeKind::Function>();
  // Setting the slot to null makes the result non-generic. Both rewriters read the slot back after
  // the call, so the Forall wrapper goes and a plain function is left, although the signature
  // still mentions T.
  auto drop = [](Callable &, Arc<TParams> &slot) { slot = nullptr; };
  Type plain = forallable_transform(Forallable(f), tps, drop);
  EXPECT_TRUE(plain.is(TypeKind::Function));
  OverloadType sig = overload_type_transform(OverloadType(Forall<Function>{tps, f}), drop);
  EXPECT_EQ(sig.kind(), OverloadType::Kind::Function);

  Type u = w.heap().mk_union({World::callable({}, w.int_()), World::callable({}, w.str())});
  Type before = u;
  transform_toplevel_callable_signatures(u,
                                         [&](Callable &c, Arc<TParams> &) { c.ret = w.bytes(); });
  // Both members are callables, yet the union is not a function-like type at top level, so the
  // rewrite must not run on either. Checking the payload also shows that the union was not copied.
  EXPECT_TRUE(u.same_word(before));
  Type fn = World::fn({}, w.int_());
  transform_toplevel_callable_signatures(fn,
                                         [&](Callable &c, Arc<TParams> &) { c.ret = w.bytes(); });
  EXPECT_EQ(fn.get<TypeKind::Function>().signature.ret, w.bytes());
}

// Substitution.

class SubstTest : public ::testing::Test {
protected:
  World w;
};

// The substitution T to int applies to the free T in the union but not to the T bound by the inner
// generic, giving int | inner. Replacing it inside as well would leave a parameter list whose
// parameter no longer occurs in the signature.
TEST_F(SubstTest, GenericsShadowTheirOwnParameters) {
  Quantified t = w.tparam("T");
  Type inner =
      Forallable(World::fn({World::pos("x", t.to_type())}, t.to_type()).take<TypeKind::Function>())
          .forall(TParams::make({t}));
  Type outer = w.heap().mk_union({t.to_type(), inner});
  Type i = w.int_();
  Substitution s;
  s.insert(t, i);
  Type r = subst(outer, s);
  EXPECT_EQ(r, w.heap().mk_union({i, inner}));
}

// Substitution puts the value in the variable's slot and does no reshaping. The callable keeps the
// ParamSpec kind with the parameter list value in its slot, and the tuple keeps tuple[int, str] as
// its unpacked middle instead of becoming bytes, int, str. Code that needs the flattened form must
// simplify afterwards. The args form of P is left as it is even though P has a replacement.
TEST_F(SubstTest, ReplacementsGoInUnchanged) {
  Quantified p = w.tparam("P", QuantifiedKind::ParamSpec);
  Quantified ts = w.tparam("Ts", QuantifiedKind::TypeVarTuple);
  Type value = Type::make<TypeKind::ParamSpecValue>(ParamList({World::pos("a", w.int_())}));
  Type c = w.heap().mk_callable_param_spec(p.to_type(), w.str());
  Substitution s;
  s.insert(p, value);
  Type r = subst(c, s);
  const Callable &rc = r.get<TypeKind::Callable>();
  ASSERT_EQ(rc.params.kind(), Params::Kind::ParamSpec);
  EXPECT_EQ(rc.params.param_spec_type(), value);

  Type tuple_value = World::tuple({w.int_(), w.str()});
  Type tup = Tuple::unpacked_raw({w.bytes()}, ts.to_type(), {}).to_type();
  Substitution s2;
  s2.insert(ts, tuple_value);
  EXPECT_EQ(subst(tup, s2), Tuple::unpacked_raw({w.bytes()}, tuple_value, {}).to_type());

  Type args = w.heap().mk_args(p);
  EXPECT_EQ(subst(args, s), args);
}

// A generic class's arguments go in for its parameters; a type that holds none of them, or
// empty arguments, leave it as it was.
TEST_F(SubstTest, ClassArgumentsReplaceTheirParameters) {
  Class box = w.cls("m", "Box", {w.tparam("X")});
  TArgs targs = w.instance(box, {w.int_()}).take<TypeKind::ClassType>().targs();
  // The parameter is read back from the arguments' own list. A fresh `w.tparam("X")` would be a
  // different parameter with the same name, and the substitution would not match it.
  const Type x = (*targs.tparams())[0].to_type();
  Type t = w.heap().mk_union({w.list(x), w.str()});
  targs.substitute_into_mut(t);
  EXPECT_EQ(t, w.heap().mk_union({w.list(w.int_()), w.str()}));
  Type plain = w.list(w.list(w.str()));
  const Type before = plain;
  targs.substitute_into_mut(plain);
  EXPECT_TRUE(plain.same_word(before));
  // Another class's parameter of the same name is not this one.
  Type other = w.list(w.tparam("X").to_type());
  const Type other_before = other;
  targs.substitute_into_mut(other);
  EXPECT_EQ(other, other_before);
  Type kept = w.list(x);
  TArgs().substitute_into_mut(kept);
  EXPECT_EQ(kept, w.list(x));
}

// The argument is int | T. With T as int, `substitute_with` reduces int | int to plain int. With T
// as str, the result int | str is still a union and must keep the alias name set on the argument.
TEST_F(SubstTest, SubstituteWithResimplifiesUnionsAndKeepsTheirNames) {
  Quantified t = w.tparam("T");
  Class box = w.cls("m", "Box", {w.tparam("X")});
  Type arg = w.heap().mk_union({w.int_(), t.to_type()});
  arg.get_mut<TypeKind::Union>().display_name.value =
      UnionAliasName{ModuleName::from_str("m"), Name("Alias"), {}};
  TArgs targs = w.instance(box, {arg}).take<TypeKind::ClassType>().targs();

  Type i = w.int_(), str = w.str();
  Substitution to_int;
  to_int.insert(t, i);
  EXPECT_EQ(targs.substitute_with(to_int).args()[0], i);
  Substitution to_str;
  to_str.insert(t, str);
  Type r = targs.substitute_with(to_str).args()[0];
  ASSERT_TRUE(r.is_union());
  EXPECT_EQ(r, w.heap().mk_union({i, str}));
  EXPECT_TRUE(r.get<TypeKind::Union>().display_name->has_value());
  // Plain substitution does not simplify.
  EXPECT_EQ(subst(arg, to_int), w.heap().mk_union({i, i}));
  // An empty substitution shares the pair.
  EXPECT_TRUE(targs.substitute_with(Substitution()).shares_pair_with(targs));
}

// The count leaves out trailing arguments that equal their parameters' defaults. For C1, [str,
// int] gives 1 because U defaults to int. For C2, [int, bytes] gives 2: the first argument equals
// its default, but a later one does not, and dropping the first would shift bytes into its place.
// [int, str] matches both defaults and gives 0.
TEST_F(SubstTest, DisplayCount) {
  Quantified t = w.tparam("T");
  Quantified u = w.tparam("U");
  u.default_ty = w.int_();
  Class c1 = w.cls("m", "C1", {t, u});
  EXPECT_EQ(w.dict(w.str(), w.int_()).take<TypeKind::ClassType>().targs().display_count(), 2u);
  EXPECT_EQ(w.instance(c1, {w.str(), w.int_()}).take<TypeKind::ClassType>().targs().display_count(),
            1u);
  Quantified t2 = w.tparam("T2");
  t2.default_ty = w.int_();
  Quantified u2 = w.tparam("U2");
  u2.default_ty = w.str();
  Class c2 = w.cls("m", "C2", {t2, u2});
  EXPECT_EQ(
      w.instance(c2, {w.int_(), w.bytes()}).take<TypeKind::ClassType>().targs().display_count(),
      2u);
  EXPECT_EQ(w.instance(c2, {w.int_(), w.str()}).take<TypeKind::ClassType>().targs().display_count(),
            0u);
  EXPECT_EQ(TArgs().display_count(), 0u);
  // A default naming an earlier parameter is shown even when the argument equals it.
  Quantified t3 = w.tparam("T3");
  t3.default_ty = w.str();
  Quantified u3 = w.tparam("U3");
  u3.default_ty = t3.to_type();
  Class c3 = w.cls("m", "C3", {t3, u3});
  EXPECT_EQ(w.instance(c3, {w.int_(), w.str()}).take<TypeKind::ClassType>().targs().display_count(),
            2u);
  EXPECT_EQ(
      w.instance(c3, {w.int_(), w.int_()}).take<TypeKind::ClassType>().targs().display_count(), 2u);
}

TEST_F(SubstTest, RecursiveClassArgumentsAreStrippedFromBounds) {
  Quantified b = w.tparam("B");
  b.restriction = Restriction::bound(w.object());
  Class base = w.cls("m", "Base", {b});
  Quantified t = w.tparam("T");
  t.restriction = Restriction::bound(w.instance(base, {w.int_()}));
  Quantified plain = w.tparam("P");
  plain.restriction = Restriction::constraints({w.list(w.int_())});
  // T's bound Base[int] comes back as Base with empty arguments, while the constraint list[int] of
  // the second parameter keeps its argument. Only the class type used directly as a bound is shown
  // to lose its arguments here.
  auto out = TParams::truncate_recursive_targs({t, plain});
  EXPECT_EQ(out[0].restriction.bound_type(), ClassType(base).to_type());
  EXPECT_EQ(out[1].restriction.constraint_list()[0], w.list(w.int_()));
}

TEST_F(SubstTest, SelfReplacements) {
  Class c = w.cls("m", "C");
  // `Self` has two forms: this one carries its class, and the special form used below carries
  // none. Each has its own rewriter, and running one leaves the other form in place.
  Type self = Type::make<TypeKind::SelfType>(ClassType(c));
  Type t = w.list(self);
  subst_self_type_mut(t, w.int_());
  EXPECT_EQ(t, w.list(w.int_()));
  Type sf = w.list(Type::special_form(SpecialForm::SelfType));
  subst_self_special_form_mut(sf, w.str());
  EXPECT_EQ(sf, w.list(w.str()));
  // Deeper down, and beside parts that stay.
  Type deep = w.list(w.list(self));
  subst_self_type_mut(deep, w.int_());
  EXPECT_EQ(deep, w.list(w.list(w.int_())));
  Type deep_sf = w.list(w.list(Type::special_form(SpecialForm::SelfType)));
  subst_self_special_form_mut(deep_sf, w.str());
  EXPECT_EQ(deep_sf, w.list(w.list(w.str())));
  // A type without `Self` keeps its very payload (nothing is rebuilt), for either form.
  Type plain = w.list(w.list(w.int_()));
  const Type before = plain;
  subst_self_type_mut(plain, w.str());
  subst_self_special_form_mut(plain, w.str());
  EXPECT_TRUE(plain.same_word(before));
  // Each replaces only its own form.
  Type both = w.list(self);
  subst_self_special_form_mut(both, w.str());
  EXPECT_EQ(both, w.list(self));
}

// `Self` inside a shared signature is replaced on this holder's copy: in parameter types,
// defaults and the return type alike, with the other holders' signature left holding `Self`.
TEST_F(SubstTest, SelfInSharedSignaturesIsReplacedOnACopy) {
  Class c = w.cls("m", "C");
  Type self = Type::make<TypeKind::SelfType>(ClassType(c));
  Param x = Param::pos(Name("x"), w.list(self), Required::optional(DefaultValue{self, "..."}));
  Param y = Param::pos(Name("y"), w.int_(), Required::optional(DefaultValue{w.lit(1), "1"}));
  Param x_int =
      Param::pos(Name("x"), w.list(w.int_()), Required::optional(DefaultValue{w.int_(), "..."}));
  Quantified q = w.tparam("T");
  Type generic = Forallable(Callable::list({x, World::pos("t", q.to_type())}, self))
                     .forall(TParams::make({q}));
  Type method = World::fn({World::pos("self", self), x, y}, self);
  // An empty `want` means that only the absence of `Self` is checked, not the exact result. The
  // Box[Self] case uses this.
  struct Case {
    Type holder;
    Type want;
  };
  const Case cases[] = {
      {method, Function(Callable::list({World::pos("self", w.int_()), x_int, y}, w.int_()),
                        method.get<TypeKind::Function>().metadata)
                   .to_type()},
      {World::callable({x, y}, w.list(self)), World::callable({x_int, y}, w.list(w.int_()))},
      {generic, Forallable(Callable::list({x_int, World::pos("t", q.to_type())}, w.int_()))
                    .forall(TParams::make({q}))},
      {testing::union_of({w.str(), World::callable({}, self)}),
       testing::union_of({w.str(), World::callable({}, w.int_())})},
      {w.instance(w.cls("m", "Box", {w.tparam("U")}), {self}), Type()},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(debug_string(k.holder));
    const std::string before = debug_string(k.holder);
    // `view` shares its payload with `k.holder`, so the rewrite has to copy before it writes. The
    // text taken earlier would differ if the write reached the shared payload.
    Type view = k.holder;
    subst_self_type_mut(view, w.int_());
    EXPECT_FALSE(holds_self_type(view));
    if (!k.want.is_empty()) {
      EXPECT_EQ(view, k.want);
    }
    EXPECT_EQ(debug_string(k.holder), before) << "the shared signature keeps `Self`";
  }
}

// `Self` and a class's arguments put in by one walk give what the two steps give one after the
// other: beside each other, nested, under a generic that shadows the class's parameter, in a
// signature shared with other holders (left as it was), and where only one of them occurs.
TEST_F(SubstTest, SelfAndClassArgumentsInOneWalkMatchTheTwoSteps) {
  Class c = w.cls("m", "C");
  Type self = Type::make<TypeKind::SelfType>(ClassType(c));
  Class box = w.cls("m", "Box", {w.tparam("X")});
  TArgs targs = w.instance(box, {w.int_()}).take<TypeKind::ClassType>().targs();
  const Quantified &xq = (*targs.tparams())[0];
  const Type x = xq.to_type();
  Quantified t = w.tparam("T");
  // The receiver Box[str] does not mention X, so the second of the two steps finds nothing to
  // replace inside the type that the first step put in.
  const Type receiver = w.instance(box, {w.str()});
  Param px = Param::pos(Name("x"), w.list(x), Required::optional(DefaultValue{self, "..."}));
  const Type method = World::fn({World::pos("self", self), px}, w.heap().mk_union({self, x}));
  // The generic binds the class's own parameter, so its X must stay X while the `Self` beside it
  // is still replaced. One walk has to stop only one of its two replacements at this point.
  const Type shadowing =
      Forallable(Callable::list({World::pos("a", x), World::pos("b", self)}, t.to_type()))
          .forall(TParams::make({xq}));
  const Type cases[] = {
      method,
      World::callable({World::pos("a", w.list(self))}, w.list(x)),
      w.heap().mk_union({w.list(self), w.list(w.list(x)), w.str()}),
      shadowing,
      testing::union_of({shadowing, w.list(x)}),
      w.instance(box, {self}),
      w.instance(box, {w.list(x)}),
      self,
      w.list(self),
      w.list(x),
      w.list(w.str()),
  };
  for (const Type &k : cases) {
    SCOPED_TRACE(debug_string(k));
    const std::string before = debug_string(k);
    Type two = k;
    subst_self_type_mut(two, receiver);
    targs.substitute_into_mut(two);
    Type one = k;
    subst_self_type_and_targs_mut(one, receiver, targs);
    EXPECT_EQ(debug_string(one), debug_string(two));
    EXPECT_EQ(one, two);
    EXPECT_EQ(debug_string(k), before) << "a shared holder is left as it was";
    Type empty = k;
    // With empty class arguments the joint walk must do exactly what the `Self` replacement does
    // alone, leaving X where it was.
    subst_self_type_and_targs_mut(empty, receiver, TArgs());
    Type self_only = k;
    subst_self_type_mut(self_only, receiver);
    EXPECT_EQ(empty, self_only);
  }
}

TEST(TParamsSource, Names) {
  EXPECT_EQ(display_name(TParamsSource::Class), "class");
  EXPECT_EQ(display_name(TParamsSource::TypeAlias), "type alias");
  EXPECT_EQ(display_name(TParamsSource::Function), "function");
}

// Generic and bound callables.

class GenericTest : public ::testing::Test {
protected:
  Function fn(std::vector<Param> ps, Type ret) {
    return World::fn(std::move(ps), std::move(ret)).take<TypeKind::Function>();
  }
  World w;
};

// An empty parameter list and a null one both give the body back unwrapped, so a Forall built this
// way has at least one parameter. A bare signature carries no name and reports a fixed
// placeholder, while a function and an alias report their own.
TEST_F(GenericTest, ForallWithoutParametersIsPlain) {
  Function f = fn({}, w.int_());
  EXPECT_TRUE(Forallable(f).forall(TParams::make({})).is(TypeKind::Function));
  EXPECT_TRUE(Forallable(f.signature).forall(nullptr).is(TypeKind::Callable));
  TypeAlias a = TypeAlias::new_(Name("X"), w.int_(), TypeAliasStyle::Scoped);
  EXPECT_TRUE(Forallable(TypeAliasData(a)).forall(TParams::make({})).is(TypeKind::TypeAlias));
  EXPECT_EQ(Forallable(f.signature).name().view(), "<callable>");
  EXPECT_EQ(Forallable(TypeAliasData(a)).name().view(), "X");
  EXPECT_EQ(Forallable(f).name().view(), "f");
}

TEST_F(GenericTest, ApplyTypeArguments) {
  Quantified t = w.tparam("T");
  auto ps = TParams::make({t});
  Function generic = fn({World::pos("x", t.to_type())}, w.list(t.to_type()));
  ForallType g{ps, Forallable(generic)};
  Type r = forall_apply_targs(g, TArgs::make(ps, {w.int_()}));
  EXPECT_EQ(
      r, Function(Callable::list({World::pos("x", w.int_())}, w.list(w.int_())), generic.metadata)
             .to_type());
  // Empty arguments unwrap the generic without substituting, so T stays free in the result.
  EXPECT_EQ(forall_apply_targs(g, TArgs()), Forallable(g.body).as_type());

  TypeAliasRef ref{Name("A"), std::nullopt, ModuleName::from_str("m"),
                   ModulePath::filesystem("m.py"), TypeAliasIndex{0}};
  ForallType ga{ps, Forallable(TypeAliasData(ref))};
  TArgs args = TArgs::make(ps, {w.str()});
  // The body is only a reference to an alias, with no type to substitute into. The arguments are
  // attached to the reference instead, and they share the original pair, so nothing is copied.
  Type ra = forall_apply_targs(ga, args);
  ASSERT_TRUE(ra.is(TypeKind::TypeAlias));
  ASSERT_TRUE(ra.get<TypeKind::TypeAlias>().ref().args.has_value());
  EXPECT_TRUE(ra.get<TypeKind::TypeAlias>().ref().args->shares_pair_with(args));
}

// Stripping removes the first positional parameter and keeps the metadata. A signature that starts
// with *args, or takes any arguments, accepts the receiver without losing a parameter and comes
// back unchanged. One with no parameters cannot take a receiver and gives an empty result, which
// callers must check for.
TEST_F(GenericTest, StripReceiver) {
  Type i = w.int_(), s = w.str();
  Function m = fn({World::pos("self", w.object()), World::pos("x", i)}, s);
  auto stripped = BoundMethodType(m).strip_receiver();
  ASSERT_TRUE(stripped);
  EXPECT_EQ(stripped->function().signature, Callable::list({World::pos("x", i)}, s));
  EXPECT_EQ(stripped->function().metadata, m.metadata);

  Function star = fn({Param::varargs(Name("args"), i)}, s);
  EXPECT_EQ(BoundMethodType(star).strip_receiver()->function(), star);
  EXPECT_FALSE(BoundMethodType(fn({}, s)).strip_receiver());
  Function dots(Callable::ellipsis(s), m.metadata);
  EXPECT_EQ(BoundMethodType(dots).strip_receiver()->function(), dots);

  Overload o({OverloadType(m), OverloadType(fn({}, s))}, m.metadata);
  // The first signature could drop its receiver, but the second has no parameter to drop, and the
  // result for the whole overload is empty.
  EXPECT_FALSE(BoundMethodType(o).strip_receiver());

  Quantified t = w.tparam("T");
  Forall<Function> g{TParams::make({t}), fn({World::pos("self", t.to_type())}, i)};
  auto sg = BoundMethodType(g).strip_receiver();
  ASSERT_TRUE(sg);
  EXPECT_EQ(sg->kind(), BoundMethodType::Kind::Forall);
  // T was used only by the removed receiver, yet it stays in the parameter list: stripping does
  // not prune parameters that are no longer used.
  EXPECT_EQ(sg->forall().tparams->size(), 1u);
  EXPECT_TRUE(sg->forall().body.signature.params.param_list().empty());

  Quantified p = w.tparam("P", QuantifiedKind::ParamSpec);
  Function cat(
      Callable(
          Params::param_spec({PrefixParam::pos_only(std::nullopt, i, Required())}, p.to_type()), s),
      m.metadata);
  auto sc = BoundMethodType(cat).strip_receiver();
  ASSERT_TRUE(sc);
  // The receiver comes out of the prefix in front of P. With no prefix there is nothing to remove,
  // and P itself is not treated as accepting a receiver, so the next case gives an empty result.
  EXPECT_TRUE(sc->function().signature.params.prefix().empty());
  Function bare(Callable(Params::param_spec({}, p.to_type()), s), m.metadata);
  EXPECT_FALSE(BoundMethodType(bare).strip_receiver());

  // `as_type` gives the underlying function type without binding it, so the first signature still
  // has both self and x.
  Type as = BoundMethodType(o).as_type();
  ASSERT_TRUE(as.is(TypeKind::Overload));
  EXPECT_EQ(
      as.get<TypeKind::Overload>().signatures[0].function().signature.params.param_list().size(),
      2u);
}

} // namespace
} // namespace torvane
