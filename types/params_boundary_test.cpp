// Type parameters and dimkit restrictions, finalization at scope boundaries, materialization
// and normalizations, and the combination of overload results.

#include "types/boundary.h"
#include "types/heap.h"
#include "types/normalize.h"
#include "types/quantified_ops.h"
#include "types/shapes/dimkit_ops.h"
#include "types/testing/world.h"
#include "types/type_ops.h"
#include "types/visit.h"

#include <gtest/gtest.h>

namespace torvane {
namespace {

using testing::World;

// Type parameters.

TEST(TypeParameters, GradualForms) {
  World w;
  // With no default, the result depends on the kind alone: implicit `Any` for a TypeVar, the
  // gradual `Int` for an IntVar, an ellipsis for a ParamSpec and a tuple of `Any` for a
  // TypeVarTuple.
  EXPECT_EQ(as_gradual_type_helper(QuantifiedKind::TypeVar, std::nullopt), Type::any_implicit());
  EXPECT_EQ(as_gradual_type_helper(QuantifiedKind::IntVar, std::nullopt), Int::gradual().to_type());
  EXPECT_EQ(as_gradual_type_helper(QuantifiedKind::ParamSpec, std::nullopt), Type::ellipsis());
  EXPECT_EQ(as_gradual_type_helper(QuantifiedKind::TypeVarTuple, std::nullopt),
            World::tuple_of(Type::any_implicit()));
  // A default may itself mention a type parameter, which must not leak into the result. While T1
  // has no default, `list[T1]` turns into `list[Any]`; once T1 defaults to int, the same default
  // turns into `list[int]`.
  Quantified t1 = w.tparam("T1");
  EXPECT_EQ(as_gradual_type_helper(QuantifiedKind::TypeVar, w.list(t1.to_type())),
            w.list(Type::any_implicit()));
  t1.default_ty = w.int_();
  EXPECT_EQ(as_gradual_type_helper(QuantifiedKind::TypeVar, w.list(t1.to_type())),
            w.list(w.int_()));
}

TEST(TypeParameters, RestrictionTypes) {
  World w;
  // An empty constraint list gives `Never`, and a single constraint gives that type itself. An
  // unrestricted parameter falls back by kind: `object` for a TypeVar, an ellipsis for a
  // ParamSpec.
  EXPECT_EQ(restriction_as_type(Restriction::constraints({}), QuantifiedKind::TypeVar, w.stdlib(),
                                w.heap()),
            Type::never());
  EXPECT_EQ(restriction_as_type(Restriction::constraints({w.int_()}), QuantifiedKind::TypeVar,
                                w.stdlib(), w.heap()),
            w.int_());
  EXPECT_EQ(restriction_as_type(Restriction::unrestricted(), QuantifiedKind::TypeVar, w.stdlib(),
                                w.heap()),
            w.object());
  EXPECT_EQ(restriction_as_type(Restriction::unrestricted(), QuantifiedKind::ParamSpec, w.stdlib(),
                                w.heap()),
            Type::ellipsis());
  EXPECT_EQ(quantified_class_type(QuantifiedKind::IntVar, w.stdlib()), w.stdlib().type_var());
}

TEST(TypeParameters, LegacyDeclarationAndDisplayNames) {
  World w;
  QName q(Identifier{Name("T"), TextRange{4, 5}}, NestingContext::toplevel(), w.module("m"));
  TypeVar decl = TypeVar::make(q, QuantifiedKind::TypeVar, Restriction::bound(w.int_()), w.int_(),
                               PreInferenceVariance::Covariant);
  QuantifiedIdentity id{ModuleName::from_str("m"), AnchorIndex{TextRange{4, 5}, 0},
                        QuantifiedOrigin::of(QuantifiedOrigin::Kind::ScopedLegacy)};
  Quantified from = Quantified::from_type_var(*decl, id);
  EXPECT_EQ(from.name.view(), "T");
  EXPECT_EQ(from.restriction, Restriction::bound(w.int_()));
  EXPECT_EQ(from.default_ty, w.int_());
  EXPECT_EQ(from.variance, PreInferenceVariance::Covariant);
  // `from_type_var` takes name, restriction, default and variance from the declaration and the
  // identity from the caller. The result is unflagged, so finalization at a scope boundary passes
  // it by.
  EXPECT_FALSE(from.owner);
  EXPECT_FALSE(from.needs_finalization);
  EXPECT_EQ(display_name(QuantifiedKind::TypeVarTuple), "TypeVarTuple");
  EXPECT_EQ(display_name(PreInferenceVariance::Undefined), "undefined");
  EXPECT_EQ(display_name(Variance::Bivariant), "bivariant");
}

// Flag domains and dimkit restrictions.

class DimkitTest : public ::testing::Test {
protected:
  std::optional<FlagDomain> from(Type t) { return flag_domain_from_type(t); }
  // The arguments stand for int, bool, str, tuple and None, in that order. Four of the five are
  // plain flags or convert silently, so a swapped pair would still compile.
  FlagDomain dom(bool i, bool b, bool s, FlagTuple t, bool n) { return FlagDomain{i, b, s, t, n}; }
  World w;
};

TEST_F(DimkitTest, FromType) {
  Type i = w.int_(), s = w.str();
  EXPECT_EQ(from(w.heap().mk_union({i, s})), dom(true, false, true, FlagTuple::absent(), false));
  EXPECT_EQ(from(w.bool_()), dom(false, true, false, FlagTuple::absent(), false));
  // A literal is not read as its class: `Literal[1]` yields no domain at all, not the int domain.
  EXPECT_FALSE(from(World::lit(1)));
  // The empty tuple is a fixed length of 0, which is different from `FlagTuple::absent()`, where
  // the domain has no tuple member.
  auto empty = from(World::tuple({}));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->tuple, FlagTuple::fixed(0));
  EXPECT_EQ(display_string(*empty), "tuple[()]");
  // A domain has room for one tuple form. A fixed length of 2 together with an unbounded tuple
  // collapses to unbounded, while the fixed lengths 1 and 2 cannot be expressed together, so the
  // whole conversion fails.
  EXPECT_EQ(from(w.heap().mk_union({World::tuple({i, i}), World::tuple_of(i)}))->tuple,
            FlagTuple::unbounded());
  EXPECT_FALSE(from(w.heap().mk_union({World::tuple({i}), World::tuple({i, i})})));
  EXPECT_FALSE(from(World::tuple({s})));
}

TEST_F(DimkitTest, Accepts) {
  Type i = w.int_();
  // This is `tuple[int, *tuple[int, ...]]`, of length one or more. It can have length 3, so
  // `fixed3` accepts it, but its leading int rules out length 0.
  Type at_least_one = Tuple::unpacked_raw({i}, World::tuple_of(i), {}).to_type();
  FlagDomain fixed3 = dom(false, false, false, FlagTuple::fixed(3), false);
  FlagDomain fixed0 = dom(false, false, false, FlagTuple::fixed(0), false);
  EXPECT_TRUE(flag_domain_accepts(fixed3, at_least_one));
  EXPECT_FALSE(flag_domain_accepts(fixed0, at_least_one));
  // A `tuple[str, ...]` may be empty, and a length of 0 leaves no element whose type could clash
  // with int.
  EXPECT_TRUE(flag_domain_accepts(fixed0, w.stdlib().tuple(w.str()).to_type()));
  // A type parameter is judged by its own flag domain, which must fit inside the accepting one. P
  // ranges over int and fits `int | str`; Q ranges over `int | str` and does not fit int alone.
  Quantified p = w.tparam("P");
  p.restriction = Restriction::dimkit(
      DimkitRestriction::flag_of(dom(true, false, false, FlagTuple::absent(), false)));
  FlagDomain int_str = dom(true, false, true, FlagTuple::absent(), false);
  EXPECT_TRUE(flag_domain_accepts(int_str, p.to_type()));
  Quantified q = w.tparam("Q");
  q.restriction = Restriction::dimkit(DimkitRestriction::flag_of(int_str));
  EXPECT_FALSE(
      flag_domain_accepts(dom(true, false, false, FlagTuple::absent(), false), q.to_type()));
  // Although bool is a subclass of int in Python, the int flag does not cover a bool literal; bool
  // has its own flag.
  EXPECT_FALSE(flag_domain_accepts(dom(true, false, false, FlagTuple::absent(), false),
                                   World::lit_bool(true)));
  // The literal check looks at both the length and the elements: `(1, 2)` fits length 2 but not
  // length 3, and `(1, "a")` has the right length but fails on its second element.
  FlagDomain fixed2 = dom(false, false, false, FlagTuple::fixed(2), false);
  EXPECT_TRUE(flag_domain_accepts_literal(fixed2, World::tuple({World::lit(1), World::lit(2)})));
  EXPECT_FALSE(flag_domain_accepts_literal(fixed3, World::tuple({World::lit(1), World::lit(2)})));
  EXPECT_FALSE(flag_domain_accepts_literal(fixed2, World::tuple({World::lit(1), World::lit("a")})));
}

TEST_F(DimkitTest, UpperBoundsAndText) {
  FlagDomain only_int = dom(true, false, false, FlagTuple::absent(), false);
  EXPECT_EQ(dimkit_upper_bound(DimkitRestriction::flag_of(only_int), w.stdlib(), w.heap()),
            w.int_());
  EXPECT_EQ(dimkit_upper_bound(DimkitRestriction::index(), w.stdlib(), w.heap()), w.object());
  FlagDomain str_none = dom(false, false, true, FlagTuple::absent(), true);
  // The names come fully qualified and in the domain's field order, so str precedes None.
  auto names = dimkit_upper_bound_class_names(DimkitRestriction::flag_of(str_none));
  EXPECT_EQ(names, (std::vector<std::string_view>{"builtins.str", "types.NoneType"}));
  // Members print in field order with unset ones left out: bool is false here and does not appear.
  // The fixed length 2 is spelled as two ints.
  FlagDomain d = dom(true, false, true, FlagTuple::fixed(2), true);
  EXPECT_EQ(display_string(d), "int | str | tuple[int, int] | None");
  EXPECT_EQ(display_string(DimkitRestriction::flag_of(d)),
            "Flag[int | str | tuple[int, int] | None]");
  // A domain with no member breaks an invariant and is fatal. `EXPECT_DEATH` runs the call in a
  // child process, so the rest of the suite continues.
  EXPECT_DEATH(dimkit_upper_bound(DimkitRestriction::flag_of(FlagDomain{}), w.stdlib(), w.heap()),
               "a `Flag` domain always has at least one member");
}

// Finalization at scope boundaries.

class FinalizeTest : public ::testing::Test {
protected:
  // Builds a parameter marked `needs_finalization`, the mark that makes the finalizing functions
  // act. A parameter straight from `w.tparam` is unmarked and serves as the contrast case.
  Quantified flagged(std::string_view name, QuantifiedKind k = QuantifiedKind::TypeVar) {
    Quantified q = w.tparam(name, k);
    q.needs_finalization = true;
    return q;
  }
  // Parameters are positional-only and unnamed, so two callables built here differ by their types
  // alone.
  Type callable(std::vector<Type> params, Type ret) {
    std::vector<Param> ps;
    for (auto &p : params) ps.push_back(Param::pos_only(std::nullopt, std::move(p), Required()));
    return Callable::list(std::move(ps), std::move(ret)).to_type();
  }
  static bool any_flagged(const Type &t) {
    return any(t, [](const Type &n) {
      return n.is(TypeKind::Quantified) && n.get<TypeKind::Quantified>().needs_finalization;
    });
  }
  // Gives the names in declaration order, or an empty list when `t` is not a `Forall`. Comparing
  // with a non-empty list therefore also proves that a `Forall` was made.
  static std::vector<std::string> declared(const Type &t) {
    std::vector<std::string> out;
    if (t.is(TypeKind::Forall)) {
      for (const auto &q : *t.get<TypeKind::Forall>().tparams) out.push_back(q.name.str());
    }
    return out;
  }
  World w;
};

// A marked parameter that occurs in a callable's parameters is declared by a `Forall` around that
// callable. Where no signature can bind it, it is replaced by its gradual form. Either way no mark
// may survive.
TEST_F(FinalizeTest, DeclaresOrMakesGradual) {
  Quantified t = flagged("T");
  Type a = finalize_free_quantifieds(callable({t.to_type()}, t.to_type()));
  EXPECT_EQ(declared(a), std::vector<std::string>{"T"});
  EXPECT_FALSE(any_flagged(a));
  // The mark has to be cleared in the declaration as well as at the uses, so the declared record
  // is read directly.
  EXPECT_FALSE((*a.get<TypeKind::Forall>().tparams)[0].needs_finalization);

  // T occurs in the return alone, so no argument could ever solve it; it becomes implicit `Any`
  // and no `Forall` is made.
  Type b = finalize_free_quantifieds(callable({}, t.to_type()));
  EXPECT_EQ(b, callable({}, Type::any_implicit()));

  // The returned callable takes T as a parameter, so it is the one that declares T. The outer
  // callable has no T among its own parameters and stays a plain `Callable`.
  Type c = finalize_free_quantifieds(callable({}, callable({t.to_type()}, t.to_type())));
  ASSERT_TRUE(c.is(TypeKind::Callable));
  EXPECT_EQ(declared(c.get<TypeKind::Callable>().ret), std::vector<std::string>{"T"});

  // Here T occurs inside a callable that is itself a parameter, and also in the outer return. The
  // outer signature must declare it, or the return would lose its link to the parameter.
  Type d =
      finalize_free_quantifieds(callable({callable({t.to_type()}, Type::none())}, t.to_type()));
  EXPECT_EQ(declared(d), std::vector<std::string>{"T"});
  EXPECT_FALSE(any_flagged(d));
  // The callable in parameter position gets no `Forall` of its own: its T refers to the outer
  // declaration.
  const Callable &inner = d.get<TypeKind::Forall>().body.callable();
  EXPECT_TRUE(inner.params.param_list().items()[0].ty().is(TypeKind::Callable));

  // A class argument has no signature around it that could declare T, so T becomes implicit `Any`.
  EXPECT_EQ(finalize_free_quantifieds(w.list(t.to_type())), w.list(Type::any_implicit()));
}

TEST_F(FinalizeTest, DefaultsAndOrderOfDeclaration) {
  Quantified d = flagged("D");
  Quantified inner = w.tparam("X");
  // The default of D mentions X, which has no default. D is replaced by its default, and X inside
  // that default by implicit `Any`, which gives `list[Any]`.
  d.default_ty = w.list(inner.to_type());
  EXPECT_EQ(finalize_free_quantifieds(callable({}, d.to_type())),
            callable({}, w.list(Type::any_implicit())));
  Quantified a = flagged("A");
  Quantified b = flagged("B");
  // B is met first, but declarations follow the identity order (A was made first).
  Type r = finalize_free_quantifieds(callable({b.to_type(), a.to_type()}, Type::none()));
  EXPECT_EQ(declared(r), (std::vector<std::string>{"A", "B"}));
  // An existing generic keeps its parameters first.
  Quantified x = w.tparam("X2");
  Type g = Forallable(callable({x.to_type(), a.to_type()}, Type::none()).take<TypeKind::Callable>())
               .forall(TParams::make({x}));
  // A is appended to the existing parameter list. A second `Forall` wrapped around the first would
  // show one name here instead of two.
  EXPECT_EQ(declared(finalize_free_quantifieds(g)), (std::vector<std::string>{"X2", "A"}));
  // Already declared: not declared again, flags cleared.
  Quantified y = flagged("Y");
  Type h = Forallable(callable({y.to_type()}, y.to_type()).take<TypeKind::Callable>())
               .forall(TParams::make({y}));
  Type hr = finalize_free_quantifieds(h);
  EXPECT_EQ(declared(hr), std::vector<std::string>{"Y"});
  EXPECT_FALSE(any_flagged(hr));
}

TEST_F(FinalizeTest, UnflaggedParametersAreLeftAlone) {
  Quantified plain = w.tparam("P");
  // The marked parameter is hidden in the default of an unmarked one. That default is not
  // searched, so the type keeps its record; `same_word` is stricter than equality, since an equal
  // rebuilt copy would fail it.
  plain.default_ty = flagged("Inner").to_type();
  Type t = w.list(plain.to_type());
  EXPECT_TRUE(finalize_free_quantifieds(t).same_word(t));
}

TEST_F(FinalizeTest, ExposedFinalization) {
  Quantified t = flagged("T");
  Type l = w.list(t.to_type());
  Type copy = l;
  finalize_exposed_free_quantifieds_mut(copy);
  EXPECT_TRUE(copy.same_word(l)); // class arguments are not entered
  // Union members are exposed, unlike class arguments: the bare T becomes implicit `Any`, while
  // the callable that takes T declares it. The indexes below rely on the union keeping its member
  // order.
  Type u = w.heap().mk_union({t.to_type(), callable({t.to_type()}, t.to_type())});
  finalize_exposed_free_quantifieds_mut(u);
  const auto &ms = u.get<TypeKind::Union>().members;
  EXPECT_EQ(ms[0], Type::any_implicit());
  EXPECT_EQ(declared(ms[1]), std::vector<std::string>{"T"});
  // Nothing marked: the very record comes back, with another holder or without.
  Quantified plain = w.tparam("P");
  Type none = w.heap().mk_union({plain.to_type(), callable({plain.to_type()}, w.int_())});
  // The second holder keeps the original record alive, so a rebuilt type could not land at the
  // same address and pass `same_word` by chance.
  Type held = none;
  finalize_exposed_free_quantifieds_mut(none);
  EXPECT_TRUE(none.same_word(held));
}

TEST_F(FinalizeTest, FreeOccurrencesAndLegacyNames) {
  Quantified t = w.tparam("T");
  Quantified u = w.tparam("U");
  // T is declared by the `Forall` and so is bound inside it; U is not declared and is reported as
  // free.
  Type g = Forallable(callable({t.to_type()}, u.to_type()).take<TypeKind::Callable>())
               .forall(TParams::make({t}));
  std::vector<std::string> free;
  for_each_free_quantified(g, [&](const Quantified &q) { free.push_back(q.name.str()); });
  EXPECT_EQ(free, std::vector<std::string>{"U"});
  QName q(Identifier{Name("T"), TextRange{1, 2}}, NestingContext::toplevel(), w.module("m"));
  Type decl = TypeVar::make(q, QuantifiedKind::TypeVar, Restriction(), std::nullopt,
                            PreInferenceVariance::Undefined)
                  .to_type();
  // Repeats are kept: `dict[T, list[T]]` mentions the declaration twice and gives two names, so a
  // caller that wants distinct names must remove the duplicates.
  auto names = collect_raw_legacy_type_variables(w.dict(decl, w.list(decl)));
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0].view(), "T");
}

TEST_F(FinalizeTest, PendingShapeCallsAreForcedOutsideSignatures) {
  // Indexing a gradual shape with a plain int cannot be resolved when forced: it yields one error
  // and the gradual `IntTuple` as its result.
  Type call = TypeLevelDslCall::index_shape(IntTuple::gradual().to_type(), w.int_()).to_type();
  // A call inside a signature stays pending. It reports no error at this boundary and is still a
  // `TypeLevelDslCall` afterwards.
  Type inside = callable({}, call);
  EXPECT_TRUE(finalize_type_level_dsl_at_boundary(inside).empty());
  EXPECT_TRUE(inside.get<TypeKind::Callable>().ret.is(TypeKind::TypeLevelDslCall));
  // The same call placed twice is forced twice and reported twice; errors are not merged.
  Type tup = World::tuple({call, call});
  auto errors = finalize_type_level_dsl_at_boundary(tup);
  EXPECT_EQ(errors.size(), 2u);
  EXPECT_EQ(tup, World::tuple({IntTuple::gradual().to_type(), IntTuple::gradual().to_type()}));
}

// A call is found wherever the rewrite reaches it (a class's arguments, a union member, a
// tuple element), and a part without one is left as the very record it was, shared or not.
TEST_F(FinalizeTest, ShapeCallsAreFoundDeepAndPlainPartsAreKept) {
  Type call = TypeLevelDslCall::index_shape(IntTuple::gradual().to_type(), w.int_()).to_type();
  Type forced = IntTuple::gradual().to_type();
  struct Case {
    const char *what;
    Type before;
    Type after;
  };
  const Case cases[] = {
      {"class argument", w.list(call), w.list(forced)},
      {"union member", union_of({w.int_(), w.list(call)}), union_of({w.int_(), w.list(forced)})},
      {"tuple beside plain parts", World::tuple({w.list(w.int_()), call}),
       World::tuple({w.list(w.int_()), forced})},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Type t = c.before;
    Type held = t; // another holder: the rewrite must copy, not change what it sees
    auto errors = finalize_type_level_dsl_at_boundary(t);
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_EQ(t, c.after);
    EXPECT_EQ(held, c.before);
  }
  for (Type plain :
       {w.list(w.int_()), World::tuple({w.int_(), w.list(w.str())}), callable({}, w.int_())}) {
    Type held = plain;
    EXPECT_TRUE(finalize_type_level_dsl_at_boundary(plain).empty());
    EXPECT_TRUE(plain.same_word(held));
  }
}

TEST_F(FinalizeTest, TypeVariablePositions) {
  Class c = w.cls("m", "C");
  int calls = 0;
  Type self = Type::make<TypeKind::SelfType>(ClassType(c));
  transform_types_in_type_variable_positions(self, [&](Type &) { ++calls; });
  EXPECT_EQ(calls, 1); // the Self type itself, nothing inside
  calls = 0;
  Type l = w.list(w.int_());
  transform_types_in_type_variable_positions(l, [&](Type &) { ++calls; });
  // One call is for the argument int and one for `list[int]` itself.
  EXPECT_EQ(calls, 2);
}

// Materialization and normalizations.

class NormalizeTest : public ::testing::Test {
protected:
  World w;
};

TEST_F(NormalizeTest, Materialize) {
  // The type parameter of list has no bound, so the materialized argument stands alone, without an
  // intersection.
  EXPECT_EQ(materialize(w.list(Type::any_explicit())), w.list(Type::materialization()));
  // Two separate steps are at work here: the walk over the children replaces the return type, and
  // the later step for top-level callables replaces the ellipsis parameters.
  Type dots = w.heap().mk_callable_ellipsis(Type::any_explicit());
  Type m = materialize(dots);
  EXPECT_EQ(m.get<TypeKind::Callable>().params.kind(), Params::Kind::Materialization);
  EXPECT_EQ(m.get<TypeKind::Callable>().ret, Type::materialization());
  EXPECT_EQ(materialize(Type::any_error()), Type::materialization());
  // With the bound `T: int`, replacing `Any` changes the argument, so it is intersected with int
  // to stay within the bound. The bare materialization is kept as the intersection's fallback.
  Quantified t = w.tparam("T");
  t.restriction = Restriction::bound(w.int_());
  Class c = w.cls("m", "C", {t});
  Type mc = materialize(w.instance(c, {Type::any_explicit()}));
  EXPECT_EQ(mc.get<TypeKind::ClassType>().targs().args()[0],
            w.heap().mk_intersect({Type::materialization(), w.int_()}, Type::materialization()));
  // The argument int equals its own materialization, so the bound is not added; otherwise a type
  // with no gradual part would change.
  EXPECT_EQ(materialize(w.instance(c, {w.int_()})), w.instance(c, {w.int_()}));
  // The `Any` stored with the enum member must not make the literal itself change.
  Class color = w.cls("m", "Color");
  Type red =
      Lit::enum_(LitEnum{ClassType(color), Name("RED"), Type::any_explicit()}).to_explicit_type();
  EXPECT_EQ(materialize(red), red);
  // A bound that is a shapeless `IntTuple` adds no intersection, so the argument stays the bare
  // materialization, in contrast to the int bound above.
  Quantified g = w.tparam("G");
  g.restriction = Restriction::bound(IntTuple::gradual().to_type());
  Class shaped = w.cls("m", "S", {g});
  EXPECT_EQ(materialize(w.instance(shaped, {Type::any_explicit()})),
            w.instance(shaped, {Type::materialization()}));
  // A gradual `Int` stays an `Int`, now symbolic over the materialization, and does not become a
  // bare materialization.
  EXPECT_EQ(materialize(Int::gradual().to_type()),
            Int::symbolic(Type::materialization()).to_type());
}

TEST_F(NormalizeTest, TruncateClassNesting) {
  Type a = Type::any_implicit();
  // Depth 3 allows three layers of classes or tuples, and a union may have at most three members.
  // Each class or tuple layer uses up one level; a union uses none.
  auto trunc = [&](Type t) { return truncate_class_nesting(t, 3, 3, a); };
  // The outer list is seen at depth 3, the next two at 2 and 1, and the fourth at 0, where it is
  // replaced together with its int.
  EXPECT_EQ(trunc(w.list(w.list(w.list(w.list(w.int_()))))), w.list(w.list(w.list(a))));
  // Four members exceed the limit of three, so the union is replaced whole, not shortened. At the
  // top of a type, `truncate_class_nesting` makes this test itself before it starts the walk.
  EXPECT_EQ(trunc(w.list(w.heap().mk_union({w.int_(), w.str(), w.bytes(), Type::none()}))),
            w.list(a));
  EXPECT_EQ(trunc(w.heap().mk_union({w.int_(), w.str(), w.bytes(), Type::none()})), a);
  // Plain classes count as a layer too. The third dict is seen at depth 1, so its arguments str
  // and int are reached at depth 0 and both are replaced, while the str arguments further out
  // survive.
  EXPECT_EQ(trunc(w.dict(w.str(), w.dict(w.str(), w.dict(w.str(), w.int_())))),
            w.dict(w.str(), w.dict(w.str(), w.dict(a, a))));
  EXPECT_EQ(trunc(World::tuple({w.int_(), w.str()})), World::tuple({w.int_(), w.str()}));
  EXPECT_EQ(trunc(w.list(w.heap().mk_union({w.int_(), w.str()}))),
            w.list(w.heap().mk_union({w.int_(), w.str()})));
}

// An implicit literal becomes its value's class: a standard class is the table's own kept type
// (the very record), an enum member's class is built from the member. Explicit literals stay.
TEST_F(NormalizeTest, ImplicitLiteralsBecomeTheirClass) {
  struct Case {
    const char *what;
    Lit value;
    Stdlib::Row row;
  };
  const Case cases[] = {
      {"str", Lit::str("a"), Stdlib::Row::str},
      {"int", Lit::int_(1), Stdlib::Row::int_},
      {"bool", Lit::bool_(true), Stdlib::Row::bool_},
      {"bytes", Lit::bytes("b"), Stdlib::Row::bytes},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const Type &general = w.stdlib().plain_type(c.row);
    Type t = Lit(c.value).to_implicit_type();
    promote_one_implicit_literal(t, w.stdlib());
    EXPECT_EQ(t, general);
    EXPECT_TRUE(t.same_word(general));
    // An explicit literal was written as such and must stay; the function returns without touching
    // it, so even the record is the same.
    Type kept = Lit(c.value).to_explicit_type();
    Type before = kept;
    promote_one_implicit_literal(kept, w.stdlib());
    EXPECT_TRUE(kept.same_word(before));
  }
  Class color = w.cls("m", "Color");
  // Enum members have no row in the table. Their class type is built on the spot, so it is
  // compared by value and not with `same_word`.
  Type red = Lit::enum_(LitEnum{ClassType(color), Name("RED"), w.int_()}).to_implicit_type();
  promote_one_implicit_literal(red, w.stdlib());
  EXPECT_EQ(red, ClassType(color).to_type());
}

TEST_F(NormalizeTest, SmallRewritesAndTests) {
  // Two different variables both become number 0, so the printed text does not depend on the order
  // in which variables were created.
  Type v1 = Type::var(Var{Unique(1)}), v2 = Type::var(Var{Unique(2)});
  Type dp = deterministic_printing(w.heap().mk_union({w.list(v1), w.set(v2)}));
  EXPECT_EQ(collect_all_vars(dp)[0].id, Unique(0));
  EXPECT_EQ(collect_all_vars(dp)[1].id, Unique(0));
  EXPECT_EQ(promote_implicit_literals(w.list(Lit::int_(1).to_implicit_type()), w.stdlib()),
            w.list(w.int_()));
  EXPECT_EQ(promote_implicit_literals(World::lit(1), w.stdlib()), World::lit(1));
  EXPECT_EQ(promote_implicit_literals(Type::literal_string(LitStyle::Implicit), w.stdlib()),
            w.str());
  Type u = w.heap().mk_union({Lit::int_(1).to_implicit_type(), w.int_()});
  EXPECT_EQ(promote_implicit_literals(u, w.stdlib()), w.heap().mk_union({w.int_(), w.int_()}));
  // Markers deep inside are dropped too.
  EXPECT_EQ(promote_implicit_literals(
                w.list(w.heap().mk_intersect({w.int_(), Type::truthy()}, w.int_())), w.stdlib()),
            w.list(w.int_()));
  // A type with nothing to rewrite keeps its very payload.
  const Type plain = w.list(w.dict(w.str(), w.int_()));
  EXPECT_TRUE(deterministic_printing(plain).same_word(plain));
  EXPECT_TRUE(promote_implicit_literals(plain, w.stdlib()).same_word(plain));
  // When one member is left after the marker is dropped, that member replaces the intersection,
  // and the fallback goes with it. With two left, below, the intersection is rebuilt with its old
  // fallback.
  EXPECT_EQ(without_truthiness_markers(w.heap().mk_intersect({w.int_(), Type::truthy()}, w.int_())),
            w.int_());
  Type fb = Type::any_implicit();
  EXPECT_EQ(
      without_truthiness_markers(w.heap().mk_intersect({w.int_(), w.str(), Type::falsy()}, fb)),
      w.heap().mk_intersect({w.int_(), w.str()}, fb));
  EXPECT_FALSE(contains_implicit_any(w.list(Type::any_explicit())));
  EXPECT_TRUE(contains_implicit_any(w.list(Type::any_implicit())));
  // An implicit `Any` kept in the function's `wrapped` metadata does not count, since it is not
  // part of the signature.
  Type wrapped = World::fn({}, w.int_());
  toplevel_func_metadata_mut(wrapped)->flags.wrapped = Box<Type>(w.list(Type::any_implicit()));
  EXPECT_FALSE(contains_implicit_any(wrapped));
  // The top-level test looks at the type itself and at direct union members. It does not enter
  // class arguments, so `list[Any]` answers false here although `contains_implicit_any` answers
  // true for it.
  EXPECT_TRUE(has_top_level_implicit_any(w.heap().mk_union({w.int_(), Type::any_implicit()})));
  EXPECT_FALSE(has_top_level_implicit_any(w.list(Type::any_implicit())));
  EXPECT_FALSE(is_spellable(ModuleType::new_as(ModuleName::from_str("os")).to_type()));
  // One unspellable part at any depth is enough to make the whole type unspellable.
  EXPECT_FALSE(is_spellable(w.list(Type::make<TypeKind::Overloaded>(std::vector<Type>{w.int_()}))));
  EXPECT_TRUE(is_spellable(w.list(w.int_())));
  // `Overload`, a function with several signatures, is a different kind from `Overloaded` above
  // and does not make a type unspellable.
  Function f = World::fn({}, w.int_()).take<TypeKind::Function>();
  EXPECT_TRUE(is_spellable(Overload({OverloadType(f)}, f.metadata).to_type()));
  Type cv = clean_var(w.list(v1));
  EXPECT_EQ(cv, w.list(Type::any_implicit()));
  EXPECT_EQ(explicit_any(cv), w.list(Type::any_explicit()));
  EXPECT_EQ(with_literal_style(World::lit(3), LitStyle::Implicit), Lit::int_(3).to_implicit_type());
  EXPECT_TRUE(contains_type_variable(w.list(w.tparam("T").to_type())));
  // Solver variables and declared type variables are asked about separately: `list[v1]` holds a
  // placeholder but no type variable, because `contains_type_variable` skips the `Var` kind.
  EXPECT_TRUE(may_contain_placeholder_var(w.list(v1)));
  EXPECT_FALSE(contains_type_variable(w.list(v1)));
  std::vector<std::string> order;
  // Children are visited before their parent, so int is recorded ahead of `list[int]`.
  universe(w.list(w.int_()), [&](const Type &n) { order.push_back(fmt::format("{}", n)); });
  EXPECT_EQ(order, (std::vector<std::string>{"int", "list[int]"}));
}

TEST_F(NormalizeTest, WithoutPropertyMetadata) {
  Type f = World::fn({}, w.int_());
  PropertyMetadata pm;
  pm.getter = w.int_();
  set_property_metadata(f, pm);
  // The copy shares its payload with `f` until it is changed, so the check on `f` below shows that
  // stripping does not reach the original.
  Type stripped = without_property_metadata(f);
  EXPECT_FALSE(toplevel_func_metadata(stripped)->flags.property_metadata);
  EXPECT_TRUE(toplevel_func_metadata(f)->flags.property_metadata);
  // The getter is stored without its property metadata, so a property's components do not carry a
  // nested property record of their own.
  PropertyMetadata from =
      PropertyMetadata::from_components(PropertyRole::Getter, f, std::nullopt, false);
  EXPECT_EQ(from.getter, stripped);
  EXPECT_FALSE(from.setter);
}

// Combining overload results.

class CombineTest : public ::testing::Test {
protected:
  std::optional<Type> combine(std::vector<Type> rs) {
    return combine_overload_results(std::move(rs), w.heap());
  }
  Function fn(std::vector<Param> ps, Type r) {
    return Function(Callable::list(std::move(ps), std::move(r)), meta);
  }
  World w;
  // Functions made by `fn` all carry this one metadata, so they differ in their signatures alone.
  FuncMetadata meta = World::fn({}, Type::none()).take<TypeKind::Function>().metadata;
};

TEST_F(CombineTest, WorkedExamples) {
  Type i = w.int_(), s = w.str();
  // No results means no answer, not `Never`. The other cases pass at least one result and can
  // dereference the optional.
  EXPECT_FALSE(combine({}));
  EXPECT_EQ(*combine({i, i}), i);
  // The `Overloaded` is opened, its int is merged with the second result, and the remaining int
  // and str form a union.
  Type ov = Type::make<TypeKind::Overloaded>(std::vector<Type>{i, s});
  EXPECT_EQ(*combine({ov, i}), w.heap().mk_union({i, s}));
  // Results of one class with different arguments are kept apart in an `Overloaded`; so are tuples
  // of different lengths. Unrelated classes such as int and str form a union instead.
  EXPECT_EQ(*combine({w.list(i), w.list(s)}),
            Type::make<TypeKind::Overloaded>(std::vector<Type>{w.list(i), w.list(s)}));
  EXPECT_EQ(
      *combine({World::tuple({i}), World::tuple({s, s})}),
      Type::make<TypeKind::Overloaded>(std::vector<Type>{World::tuple({i}), World::tuple({s, s})}));
  EXPECT_EQ(*combine({i, s}), w.heap().mk_union({i, s}));
  // Functions with equal parameters merge into one signature whose return combines both returns.
  // Different parameters, as in `two`, keep separate signatures under the shared metadata.
  Param x_int = World::pos("x", i);
  EXPECT_EQ(*combine({fn({x_int}, i).to_type(), fn({x_int}, s).to_type()}),
            fn({x_int}, w.heap().mk_union({i, s})).to_type());
  Type two = *combine({fn({x_int}, i).to_type(), fn({World::pos("x", s)}, s).to_type()});
  ASSERT_TRUE(two.is(TypeKind::Overload));
  EXPECT_EQ(two.get<TypeKind::Overload>().signatures.size(), 2u);
  EXPECT_EQ(*two.get<TypeKind::Overload>().metadata, meta);
  EXPECT_EQ(*combine({World::callable({x_int}, i), World::callable({x_int}, s)}),
            World::callable({x_int}, w.heap().mk_union({i, s})));
  // Returns are combined by the same rules as whole results, so `list[int]` and `list[str]` give
  // an `Overloaded` inside the merged callable.
  EXPECT_EQ(*combine({World::callable({x_int}, w.list(i)), World::callable({x_int}, w.list(s))}),
            World::callable({x_int}, Type::make<TypeKind::Overloaded>(
                                         std::vector<Type>{w.list(i), w.list(s)})));
  // A callable and a plain class share no shape to rebuild, so they simply form a union.
  EXPECT_EQ(*combine({World::callable({x_int}, i), i}),
            w.heap().mk_union({World::callable({x_int}, i), i}));
}

TEST_F(CombineTest, RebuildEdgeCases) {
  Type i = w.int_(), s = w.str();
  Param x = World::pos("x", i);
  // A bound method makes the rebuild fail; it shares the callable shape.
  Type bm = w.heap().mk_bound_method(BoundMethod{w.object(), BoundMethodType(fn({x}, i))});
  // When the rebuild fails, the results are not lost: they are kept side by side in an
  // `Overloaded`.
  Type r = *combine({World::callable({x}, i), bm});
  EXPECT_TRUE(r.is(TypeKind::Overloaded));
  // Generic and plain signatures with equal parameters form two groups.
  Quantified t = w.tparam("T");
  Type g = Forallable(fn({x}, i)).forall(TParams::make({t}));
  Type two = *combine({g, fn({x}, s).to_type()});
  ASSERT_TRUE(two.is(TypeKind::Overload));
  EXPECT_EQ(two.get<TypeKind::Overload>().signatures.size(), 2u);
  // Callables without metadata in two groups carry made-up metadata named "<callable>".
  Type made = *combine({World::callable({x}, i), World::callable({World::pos("x", s)}, s)});
  ASSERT_TRUE(made.is(TypeKind::Overload));
  // An `Overload` carries metadata and plain callables bring none, so a placeholder has to be
  // supplied.
  EXPECT_EQ(made.get<TypeKind::Overload>().metadata->kind.function_name().view(), "<callable>");
  // Kinds differ only: one group with the first kind.
  FuncMetadata other = World::fn({}, Type::none(), "other").take<TypeKind::Function>().metadata;
  // Both signatures take `x: int`, so they merge even though their metadata names different
  // functions. The order of the results matters: the metadata kind comes from the first.
  Type merged = *combine({fn({x}, i).to_type(), Function(Callable::list({x}, s), other).to_type()});
  ASSERT_TRUE(merged.is(TypeKind::Function));
  EXPECT_EQ(merged.get<TypeKind::Function>().metadata->kind, meta.kind);
}

} // namespace
} // namespace torvane
