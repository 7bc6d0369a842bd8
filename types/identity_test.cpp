// Identity-pairing equality.

#include "types/identity.h"
#include "types/testing/world.h"

#include <gtest/gtest.h>

namespace torvane {
namespace {

using testing::union_of;
using testing::World;

using testing::var;

// `start` only moves the one-character source range, so two names with the same text and module
// but different starts describe separate places of definition.
QName qname(World &w, std::string_view name, uint32_t start, std::string_view module = "m") {
  return QName(Identifier{Name(name), TextRange{start, start + 1}}, NestingContext::toplevel(),
               w.module(module));
}

// Builds a new type variable object on each call, even for equal arguments; the tests rely on this
// to get objects that agree in contents but not in identity.
Type type_var(World &w, std::string_view name, uint32_t start, Restriction r = Restriction(),
              std::optional<Type> def = std::nullopt,
              PreInferenceVariance v = PreInferenceVariance::Invariant) {
  return TypeVar::make(qname(w, name, start), QuantifiedKind::TypeVar, std::move(r), std::move(def),
                       v)
      .to_type();
}

TEST(TypeEq, SolverVariablesPairOneWay) {
  TypeEqCtx ctx;
  EXPECT_TRUE(type_eq(var(5), var(9), ctx));
  // The table is keyed by the left number and holds the right one, here 5 -> 9.
  EXPECT_EQ(*ctx.uniques.get(uint64_t{5}), 9u);
  // 5 is already bound to 9, so 7 is refused; in an empty context the same pair would pass.
  EXPECT_FALSE(type_eq(var(5), var(7), ctx));
  EXPECT_TRUE(type_eq(var(6), var(9), ctx)) << "no check from right to left";
}

TEST(TypeEq, SameSolverVariableRecordsNothing) {
  TypeEqCtx ctx;
  EXPECT_TRUE(type_eq(var(5), var(5), ctx));
  EXPECT_TRUE(ctx.uniques.empty());
  // Had the comparison of 5 with itself stored 5 -> 5, this pairing with 8 would fail.
  EXPECT_TRUE(type_eq(var(5), var(8), ctx));
}

TEST(TypeEq, VariablesInsideStructures) {
  World w;
  // Shared records are remembered by address: the compared values outlive the context.
  Type l1 = w.list(var(1)), l2 = w.list(var(2));
  // With one context the pairs add up: the lists give 1 -> 2, then these dicts reuse it and add 3
  // -> 4.
  Type d13 = w.dict(var(1), var(3)), d24 = w.dict(var(2), var(4));
  // Needs 1 to stand for 2 as the key and for 4 as the value, which one left entry cannot do.
  Type d11 = w.dict(var(1), var(1)), d24b = w.dict(var(2), var(4));
  // Here 5 -> 7 and 6 -> 7 are two separate left entries, so sharing a right number does no harm.
  Type d56 = w.dict(var(5), var(6)), d77 = w.dict(var(7), var(7));
  TypeEqCtx ctx;
  EXPECT_TRUE(type_eq(l1, l2, ctx));
  EXPECT_TRUE(type_eq(d13, d24, ctx));
  EXPECT_FALSE(type_eq(d11, d24b, ctx));
  EXPECT_TRUE(type_eq(d56, d77, ctx)) << "one-way";
  EXPECT_FALSE(type_eq(w.list(var(1)), w.set(var(2)), ctx)) << "different classes";
  EXPECT_FALSE(type_eq_fresh(w.int_(), w.str()));
  EXPECT_TRUE(type_eq_fresh(World::type_of(World::type_of(var(1))),
                            World::type_of(World::type_of(var(2)))));
  // Both sides wrap a solver variable that could pair; the differing kind alone makes them
  // unequal.
  EXPECT_FALSE(type_eq_fresh(World::type_of(var(1)), Type::make<TypeKind::TypeIs>(var(1))));
}

TEST(TypeEq, UnionDisplayNamesAreIgnored) {
  World w;
  Union a({w.int_(), w.str()});
  a.display_name = IdentityIgnored<std::optional<UnionAliasName>>(
      UnionAliasName{ModuleName::from_str("m"), Name("IntOrStr"), {}});
  // `b` keeps its display name unset, so the first check below sets a named union against an
  // unnamed one.
  Union b({w.int_(), w.str()});
  EXPECT_TRUE(type_eq_fresh(Type::make<TypeKind::Union>(a), Type::make<TypeKind::Union>(b)));
  // Members are matched by position: int meets str first, although both unions hold the same two
  // types.
  EXPECT_FALSE(type_eq_fresh(Type::make<TypeKind::Union>(a),
                             Type::make<TypeKind::Union>(Union({w.str(), w.int_()}))));
}

TEST(TypeEq, TypeVariableObjects) {
  World w;
  Type t1 = type_var(w, "T", 4, Restriction::bound(w.int_()), w.int_());
  Type t2 = type_var(w, "T", 40, Restriction::bound(w.int_()), w.int_());
  Type t3 = type_var(w, "T", 80, Restriction::bound(w.int_()), w.int_());
  EXPECT_NE(t1, t2) << "structurally, distinct objects differ";
  TypeEqCtx ctx;
  // On first meeting the contents decide (name, bound, default), and the pair t1 -> t2 is then
  // stored.
  EXPECT_TRUE(type_eq(t1, t2, ctx));
  EXPECT_EQ(ctx.type_vars.size(), 1u);
  // `t3` has the same contents as `t2`, so only the stored pair can cause this refusal.
  EXPECT_FALSE(type_eq(t1, t3, ctx)) << "already paired with another object";
  // `t3` has no entry of its own as a left side yet, and `t2` already serving as the partner of
  // `t1` is not looked at.
  EXPECT_TRUE(type_eq(t3, t2, ctx)) << "pairing is one-way";

  // No shortcut for the same object: the pair (object, object) is recorded.
  TypeEqCtx ctx2;
  EXPECT_TRUE(type_eq(t1, t1, ctx2));
  // The self-comparison stored t1 -> t1, so an equal-looking `t2` comes too late. Solver variables
  // differ here: comparing one with itself leaves it free.
  EXPECT_FALSE(type_eq(t1, t2, ctx2));

  // Contents that differ.
  EXPECT_FALSE(type_eq_fresh(t1, type_var(w, "U", 4, Restriction::bound(w.int_()), w.int_())));
  // From here each case changes one property of `t1`: the bound, then a missing default, then the
  // variance.
  EXPECT_FALSE(type_eq_fresh(t1, type_var(w, "T", 4, Restriction::bound(w.str()), w.int_())));
  EXPECT_FALSE(type_eq_fresh(t1, type_var(w, "T", 4, Restriction::bound(w.int_()))));
  EXPECT_FALSE(type_eq_fresh(t1, type_var(w, "T", 4, Restriction::bound(w.int_()), w.int_(),
                                          PreInferenceVariance::Covariant)));
  // Same text and position as `t1`, but in module "n" instead of "m".
  Type other_module =
      TypeVar::make(qname(w, "T", 4, "n"), QuantifiedKind::TypeVar, Restriction::bound(w.int_()),
                    w.int_(), PreInferenceVariance::Invariant)
          .to_type();
  EXPECT_FALSE(type_eq_fresh(t1, other_module));
  // A failed comparison records nothing.
  TypeEqCtx ctx3;
  EXPECT_FALSE(type_eq(t1, other_module, ctx3));
  // Contents are checked before the pair is stored. Type parameters go the other way round and
  // keep the pair even when the contents then differ.
  EXPECT_TRUE(ctx3.type_vars.empty());
}

TEST(TypeEq, ParamSpecsTupleVariablesAndSentinels) {
  World w;
  Type p1 = ParamSpec::make(qname(w, "P", 1), std::nullopt).to_type();
  Type p2 = ParamSpec::make(qname(w, "P", 9), std::nullopt).to_type();
  // Shares its name and position with `p2`; the ellipsis default is the only difference, so the
  // failure against `p1` comes from the default.
  Type p3 = ParamSpec::make(qname(w, "P", 9), Type::ellipsis()).to_type();
  EXPECT_TRUE(type_eq_fresh(p1, p2));
  EXPECT_FALSE(type_eq_fresh(p1, p3));
  Type ts1 = TypeVarTuple::make(qname(w, "Ts", 1), std::nullopt).to_type();
  Type ts2 = TypeVarTuple::make(qname(w, "Ts", 5), std::nullopt).to_type();
  EXPECT_TRUE(type_eq_fresh(ts1, ts2));
  Type s1 = Sentinel::make(qname(w, "MISSING", 1)).to_type();
  Type s2 = Sentinel::make(qname(w, "MISSING", 7)).to_type();
  Type s3 = Sentinel::make(qname(w, "MISSING", 8)).to_type();
  TypeEqCtx ctx;
  EXPECT_TRUE(type_eq(s1, s2, ctx));
  EXPECT_FALSE(type_eq(s1, s3, ctx));
  // Only s1 -> s2 is stored; the refused comparison with `s3` neither adds an entry nor replaces
  // that one.
  EXPECT_EQ(ctx.sentinels.size(), 1u);
}

TEST(TypeEq, TypeParametersPairIdentitiesFirst) {
  World w;
  Quantified a = w.tparam("T");
  Quantified b = w.tparam("U");
  // Has the name of `a` but an identity of its own, as each `tparam` call makes a new one.
  Quantified c = w.tparam("T");
  TypeEqCtx ctx;
  EXPECT_FALSE(type_eq(a.to_type(), b.to_type(), ctx));
  EXPECT_EQ(ctx.quantifieds.size(), 1u) << "recorded although the names differ";
  // The names agree this time, yet the failed comparison before left a -> b behind. With an empty
  // context the same two are equal, as the next check shows.
  EXPECT_FALSE(type_eq(a.to_type(), c.to_type(), ctx)) << "paired with another identity";

  TypeEqCtx fresh;
  EXPECT_TRUE(type_eq(a.to_type(), c.to_type(), fresh));
  // Equal identities do not touch the table.
  TypeEqCtx same;
  EXPECT_TRUE(type_eq(a.to_type(), a.to_type(), same));
  EXPECT_TRUE(same.quantifieds.empty());

  // Copies of `c` keep its identity, so each variant below differs from a passing partner in a
  // single field: default, owner or finalization flag.
  Quantified d = c;
  d.default_ty = w.int_();
  EXPECT_FALSE(type_eq_fresh(a.to_type(), d.to_type()));
  Quantified e = c;
  e.owner = Name("f");
  EXPECT_FALSE(type_eq_fresh(a.to_type(), e.to_type()));
  Quantified f = c;
  f.needs_finalization = true;
  EXPECT_FALSE(type_eq_fresh(a.to_type(), f.to_type()));
  // The kinds holding a type parameter all pair the same way.
  EXPECT_TRUE(type_eq_fresh(Type::make<TypeKind::Args>(a), Type::make<TypeKind::Args>(c)));
  // The type parameters would pair as in the check before; only the kind around them differs.
  EXPECT_FALSE(type_eq_fresh(Type::make<TypeKind::Args>(a), Type::make<TypeKind::Kwargs>(c)));
}

TEST(TypeEq, SharedParameterListsAreComparedOnce) {
  World w;
  Quantified t1 = w.tparam("T");
  Quantified t2 = w.tparam("T");
  Arc<TParams> l1 = TParams::make({t1});
  Arc<TParams> l2 = TParams::make({t2});
  Type f1 = Forallable(Callable::list({World::pos("x", t1.to_type())}, t1.to_type())).forall(l1);
  Type f2 = Forallable(Callable::list({World::pos("x", t2.to_type())}, t2.to_type())).forall(l2);
  TypeEqCtx ctx;
  EXPECT_TRUE(type_eq(l1, l2, ctx));
  // One entry for the two list addresses and one for the identities of the two `T`s inside them.
  EXPECT_EQ(ctx.shared_pairs.size(), 1u);
  EXPECT_EQ(ctx.quantifieds.size(), 1u);
  // Again: answered from the remembered pair (the elements are not looked at).
  ctx.quantifieds = {};
  // The table of type parameters was emptied as a probe: walking the elements again would put the
  // `T` pair back into it.
  EXPECT_TRUE(type_eq(l1, l2, ctx));
  EXPECT_TRUE(ctx.quantifieds.empty());
  // Each function uses its own `T` in the parameter list, the parameter and the return type, so
  // one pair has to hold in all three places.
  EXPECT_TRUE(type_eq_fresh(f1, f2));
  // The same list object is equal at once and not remembered.
  TypeEqCtx ctx2;
  EXPECT_TRUE(type_eq(l1, l1, ctx2));
  EXPECT_TRUE(ctx2.shared_pairs.empty());
}

TEST(TypeEq, GenericClassArguments) {
  World w;
  Quantified t = w.tparam("T");
  // Both instances use this same class, so their arguments alone decide the result.
  Class box = w.cls("m", "Box", {t});
  Type b1 = w.instance(box, {var(1)});
  Type b2 = w.instance(box, {var(2)});
  TypeEqCtx ctx;
  EXPECT_TRUE(type_eq(b1, b2, ctx));
  EXPECT_EQ(ctx.shared_pairs.size(), 1u) << "the argument pair";
  // 1 is bound to 2 from the first comparison, so an argument of 3 is refused.
  EXPECT_FALSE(type_eq(b1, w.instance(box, {var(3)}), ctx));
  EXPECT_FALSE(type_eq_fresh(ClassType(box).to_type(), b1)) << "absent against present arguments";
}

TEST(TypeEq, ClassesCompareDeprecation) {
  World w;
  Class a = w.cls("m", "A");
  // Takes over the index and qualified name of `a` and adds a deprecation message, which `==`
  // passes over and `type_eq` does not.
  Class b(Arc<ClassDef>::make(a.index(), a.qname(), false, Deprecation{std::string("old")},
                              PrecomputedTParams::not_generic(), std::nullopt));
  EXPECT_EQ(a, b);
  EXPECT_FALSE(type_eq(a, b));
  EXPECT_FALSE(type_eq_fresh(a.to_type(), b.to_type()));
  EXPECT_FALSE(type_eq_fresh(w.instance(a), w.instance(b)));
  // Two separately built instances of the same class are equal, so the failures above come from
  // the deprecation.
  EXPECT_TRUE(type_eq_fresh(w.instance(a), w.instance(a)));
}

TEST(TypeEq, NeuralNetworkModuleFieldsInOrder) {
  World w;
  ClassType cls(w.cls("torch.nn", "Module"));
  NNModuleType x{cls, {}};
  x.fields.insert(Name("a"), w.int_());
  x.fields.insert(Name("b"), w.str());
  NNModuleType y{cls, {}};
  // Inserted in the opposite order to `x`. `type_eq` goes by position, so "a" meets "b" at the
  // first field.
  y.fields.insert(Name("b"), w.str());
  y.fields.insert(Name("a"), w.int_());
  Type tx = Type::make<TypeKind::NNModule>(x);
  Type ty = Type::make<TypeKind::NNModule>(y);
  EXPECT_EQ(tx, ty) << "structural equality ignores the order";
  EXPECT_FALSE(type_eq_fresh(tx, ty));
  EXPECT_TRUE(type_eq_fresh(tx, Type::make<TypeKind::NNModule>(x)));
}

// A series compares its dtype before its class: one of another dtype pairs nothing of the class's
// arguments.
TEST(TypeEq, SeriesCompareTheirDtypeFirst) {
  World w;
  Quantified t = w.tparam("T");
  Class box = w.cls("m", "Box", {t});
  auto series = [&](Type arg, PolarsScalarDType dtype) {
    Type instance = w.instance(box, {std::move(arg)});
    return SeriesSchema(instance.get<TypeKind::ClassType>(), PolarsDType::scalar(dtype)).to_type();
  };
  // These two serve as a probe: they have equal contents, so reaching the class arguments would
  // leave an entry in `type_vars`.
  Type t1 = type_var(w, "T", 4);
  Type t2 = type_var(w, "T", 40);
  TypeEqCtx ctx;
  EXPECT_FALSE(
      type_eq(series(t1, PolarsScalarDType::Int64), series(t2, PolarsScalarDType::Boolean), ctx));
  // An empty table shows that the differing dtypes ended the comparison before the arguments were
  // reached.
  EXPECT_TRUE(ctx.type_vars.empty());
  // The context is still empty, so with equal dtypes the arguments are compared and t1 -> t2 is
  // stored.
  EXPECT_TRUE(
      type_eq(series(t1, PolarsScalarDType::Int64), series(t2, PolarsScalarDType::Int64), ctx));
  EXPECT_EQ(ctx.type_vars.size(), 1u);
}

TEST(TypeEq, DefaultsCompareTheirTypesOnly) {
  World w;
  // Makes a parameter `x: int` whose default has the given type and display text, so the two can
  // vary separately.
  auto param = [&](Type ty, std::optional<std::string> display) {
    return Param::pos(Name("x"), w.int_(),
                      Required::optional(DefaultValue{std::move(ty), std::move(display)}));
  };
  Type f1 = World::fn({param(var(1), "1")}, w.int_());
  Type f2 = World::fn({param(var(2), "one")}, w.int_());
  Type f3 = World::fn({param(var(2), "one")}, w.int_(), "g");
  // Functions of the same test world share a module; their definition indexes differ.
  EXPECT_FALSE(type_eq_fresh(f1, f2)) << "different definitions";
  // Plain callables carry no definition identity, which leaves the signature to decide: 1 pairs
  // with 2, and the texts "1" and "one" are not compared.
  Callable c1 = Callable::list({param(var(1), "1")}, w.int_());
  Callable c2 = Callable::list({param(var(2), "one")}, w.int_());
  EXPECT_NE(c1, c2);
  EXPECT_TRUE(type_eq_fresh(c1.to_type(), c2.to_type()));
  // Optional as well, but without a recorded default value, which is not equal to having one.
  Callable c3 = Callable::list({Param::pos(Name("x"), w.int_(), Required::optional())}, w.int_());
  EXPECT_FALSE(type_eq_fresh(c1.to_type(), c3.to_type()));
  Callable c4 = Callable::list({Param::pos(Name("y"), w.int_(), Required::required())}, w.int_());
  Callable c5 = Callable::list({Param::pos(Name("x"), w.int_(), Required::required())}, w.int_());
  EXPECT_FALSE(type_eq_fresh(c4.to_type(), c5.to_type())) << "names by text";
  (void)f3;
}

TEST(TypeEq, FunctionsCompareDefinitionIdentityByModuleAndIndex) {
  World w;
  Module m = module_without_text(ModuleName::from_str("m"), ModulePath::filesystem("m.py"));
  // `index` sets the source position, the definition index and the number of the returned solver
  // variable. Every call also allocates a new id object, so equality cannot come from a shared
  // address.
  auto def = [&](std::string_view name, uint32_t index) {
    auto id = Arc<FuncDefId>::make(
        QName(Identifier{Name(name), TextRange{index, index + 1}}, NestingContext::toplevel(), m),
        std::nullopt, FuncDefIndex{index});
    return Function(Callable::list({}, var(index)), FuncMetadata(FunctionKind::def(id))).to_type();
  };
  // Module and index agree, so the differing function names do not matter.
  EXPECT_TRUE(type_eq_fresh(def("f", 3), def("renamed", 3)));
  // The returned variables 3 and 4 could pair in a fresh comparison; the definition index is what
  // separates these two.
  EXPECT_FALSE(type_eq_fresh(def("f", 3), def("f", 4)));
}

TEST(TypeEq, LiteralsTuplesAndAliases) {
  World w;
  EXPECT_TRUE(type_eq_fresh(World::lit(5), World::lit(5)));
  // The value is 5 on both sides, but one literal is in its implicit form, and that counts.
  EXPECT_FALSE(type_eq_fresh(World::lit(5), Lit::int_(5).to_implicit_type()));
  EXPECT_TRUE(type_eq_fresh(World::tuple({var(1), var(2)}), World::tuple({var(3), var(4)})));
  // The first element stores 1 -> 3, so the second, which asks for 1 -> 4, fails.
  EXPECT_FALSE(type_eq_fresh(World::tuple({var(1), var(1)}), World::tuple({var(3), var(4)})));
  EXPECT_FALSE(type_eq_fresh(World::tuple({var(1)}), World::tuple_of(var(1))));
  Type u1 = Tuple::unpacked_raw({w.int_()}, var(1), {}).to_type();
  Type u2 = Tuple::unpacked_raw({w.int_()}, var(2), {}).to_type();
  // 1 pairs with 2 here although it went with 3 in a tuple above: pairs do not carry over between
  // `type_eq_fresh` calls.
  EXPECT_TRUE(type_eq_fresh(u1, u2));
  Type a1 =
      Type::make<TypeKind::TypeAlias>(TypeAlias::new_(Name("A"), var(1), TypeAliasStyle::Scoped));
  Type a2 =
      Type::make<TypeKind::TypeAlias>(TypeAlias::new_(Name("A"), var(2), TypeAliasStyle::Scoped));
  Type a3 =
      Type::make<TypeKind::TypeAlias>(TypeAlias::new_(Name("B"), var(2), TypeAliasStyle::Scoped));
  EXPECT_TRUE(type_eq_fresh(a1, a2));
  // The aliased variables would pair; the names "A" and "B" make the difference.
  EXPECT_FALSE(type_eq_fresh(a1, a3));
  EXPECT_TRUE(type_eq_fresh(Type::any_explicit(), Type::any_explicit()));
  EXPECT_FALSE(type_eq_fresh(Type::any_explicit(), Type::any_implicit()));
  EXPECT_TRUE(type_eq_fresh(Type::none(), Type::none()));
  EXPECT_FALSE(type_eq_fresh(Type::none(), Type::ellipsis()));
}

TEST(TypeEq, ModulesShareTheirSets) {
  ModuleType a = ModuleType::new_(Name("a"), {ModuleName::from_str("a.b")});
  // Equal to `a` but with a set built separately, so comparing the two has to look at the contents
  // and then remembers the pair of sets.
  ModuleType b = ModuleType::new_(Name("a"), {ModuleName::from_str("a.b")});
  ModuleType c = ModuleType::new_(Name("a"), {ModuleName::from_str("a.c")});
  TypeEqCtx ctx;
  EXPECT_TRUE(type_eq(a, b, ctx));
  EXPECT_EQ(ctx.shared_pairs.size(), 1u);
  EXPECT_FALSE(type_eq(a, c, ctx));
  // `push_part` extends the path of `a` by "b", while the other side still stands at plain "a".
  EXPECT_FALSE(type_eq_fresh(a.push_part(Name("b")).to_type(), ModuleType(b).to_type()));
}

TEST(TypeEq, NarrowedFacets) {
  World w;
  std::vector<FacetKind> a{FacetKind::attribute(Name("a"))}, b{FacetKind::attribute(Name("b"))};
  TypeInfo x = TypeInfo(var(1)).with_narrow(a, var(2)).with_narrow(b, var(3));
  // Mirrors `x` with each number raised by three, so equality needs 1 -> 4, 2 -> 5 and 3 -> 6.
  TypeInfo y = TypeInfo(var(4)).with_narrow(a, var(5)).with_narrow(b, var(6));
  // Holds the same narrowings as `y`, added in the order b, a.
  TypeInfo z = TypeInfo(var(4)).with_narrow(b, var(6)).with_narrow(a, var(5));
  TypeEqCtx ctx;
  EXPECT_TRUE(type_eq(x, y, ctx));
  TypeEqCtx other;
  EXPECT_FALSE(type_eq(x, z, other)) << "facets in another order";
  TypeInfo present = y;
  // Adds facet "c" to a copy of `y`; `x` has no counterpart for it, while everything else still
  // matches.
  present.record_present(std::vector<FacetKind>{FacetKind::attribute(Name("c"))});
  TypeEqCtx ctx2;
  EXPECT_FALSE(type_eq(x, present, ctx2));
  TypeEqCtx ctx3;
  EXPECT_FALSE(type_eq(TypeInfo(var(1)), y, ctx3)) << "absent against present facets";
}

} // namespace
} // namespace torvane
