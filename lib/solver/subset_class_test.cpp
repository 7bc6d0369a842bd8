// Classes and class objects, type arguments and variance, protocols, literals, special
// objects, TypedDict conversions, data frames and tensor dimensions.

#include "lib/solver/subset.h"

#include "lib/solver/testing/cases.h"
#include "types/simplify.h"
#include "types/stdlib.h"
#include "types/type_ops.h"

#include <gtest/gtest.h>

namespace torvane {
namespace {

using namespace testing;

// The references are bound to parts of `f`, so `f` must stay declared before them. GoogleTest
// builds a new fixture object for each test, which keeps classes, attributes and solved variables
// of one test out of the next.
class SubsetClassTest : public ::testing::Test {
protected:
  SubsetFixture f;
  World &w = f.world;
  Solver &solver = f.solver;
  FakeAnswers &answers = f.answers;

  Quantified tparam(std::string_view name, QuantifiedKind kind = QuantifiedKind::TypeVar) {
    return w.tparam(name, kind);
  }
  Var fresh(const Quantified &q) {
    // Wraps the one parameter as a span of length one, since the solver makes variables in
    // batches, and takes the first of the result.
    return solver.fresh_quantified_vars({&q, 1}, solver.uniques())[0];
  }
  Variable root(Var v) { return solver.lock_variables()->root_variable(v); }
  // Builds the union through unions() on the world's own heap, from members handed over by value.
  Type u(std::vector<Type> ts) { return unions(std::move(ts), w.heap()); }
  Type seq(Type t) { return w.stdlib().sequence(std::move(t)).to_type(); }
  Type type_instance() { return w.stdlib().plain_type(Stdlib::Row::builtins_type); }
  Type metadata_fn() { return World::fn({}, w.int_()); }
  FuncMetadata md() { return metadata_fn().take<TypeKind::Function>().metadata; }
};

// --- Type arguments and variance -------------------------------------------------------------

TEST_F(SubsetClassTest, TypeArgumentsByVariance) {
  Quantified t = tparam("T");
  Class sink = answers.define("Sink", {t});
  // Contravariance turns the comparison round: `Sink[float]` fits `Sink[int]` because int fits
  // float, and the reversed pair would need float to fit int.
  answers.set_variance(sink, "T", Variance::Contravariant);
  Quantified b = tparam("B");
  Class bi = answers.define("Bi", {b});
  // Bivariant here means that both directions must hold. bool fits int but int does not fit bool,
  // so `Bi[bool]` against `Bi[int]` fails.
  answers.set_variance(bi, "B", Variance::Bivariant);
  Quantified k = tparam("K"), v = tparam("V");
  Class pair = answers.define("Pair", {k, v});
  // No variance is set for this class, and the case below expects its argument to be compared as
  // invariant: `Plain[bool]` misses `Plain[int]` although bool fits int.
  Class plain = answers.define("Plain", {tparam("X")});
  // In the `Pair` case the first arguments, int and int, agree while str against int does not; one
  // misfit is enough to refuse the pair.
  expect_cases(
      f, {
             {"invariant list", w.list(w.int_()), w.list(w.float_()), false},
             {"covariant sequence", seq(w.int_()), seq(w.float_()), true},
             {"contravariant", w.instance(sink, {w.float_()}), w.instance(sink, {w.int_()}), true},
             {"contravariant reversed", w.instance(sink, {w.int_()}),
              w.instance(sink, {w.float_()}), false},
             {"no variance known: invariant", w.instance(plain, {w.bool_()}),
              w.instance(plain, {w.int_()}), false},
             {"bivariant checks both ways", w.instance(bi, {w.bool_()}), w.instance(bi, {w.int_()}),
              false},
             {"list viewed as a sequence", w.list(w.bool_()), seq(w.int_()), true},
             {"only the first of two arguments",
              ClassType(pair, TArgs::make(pair.tparams_source().tparams, {w.int_(), w.str()}))
                  .to_type(),
              ClassType(pair, TArgs::make(pair.tparams_source().tparams, {w.int_(), w.int_()}))
                  .to_type(),
              false},
         });
  // Fewer arguments on one side: only the common prefix is compared.
  Subset s = f.subset();
  ClassType got(pair, TArgs::make(pair.tparams_source().tparams, {w.int_(), w.str()}));
  // Same class, but the argument list is built over K alone. The str in got's second place has no
  // counterpart, so it is left out and int against int decides.
  ClassType want(pair, TArgs::make(TParams::make({k}), {w.int_()}));
  EXPECT_TRUE(s.check_targs(got, want).is_ok());
}

TEST_F(SubsetClassTest, AParamSpecParameterComparesTheOtherWay) {
  Quantified p = tparam("P", QuantifiedKind::ParamSpec);
  Class c = answers.define("C", {p});
  answers.set_variance(c, "P", Variance::Covariant);
  // Wraps one type as a parameter list with a single positional-only parameter, so each case comes
  // down to a comparison of two parameter types.
  auto value = [&](Type t) {
    return Type::make<TypeKind::ParamSpecValue>(ParamList({pos_only(std::move(t))}));
  };
  // Declared covariant, compared contravariantly: want's list must be assignable to got's,
  // which as parameter lists means got's parameter types accept want's.
  EXPECT_TRUE(f.ok(w.instance(c, {value(w.int_())}), w.instance(c, {value(w.float_())})));
  // Turned round, want's list (int) would have to serve where got's (float) is expected. A
  // callable that takes just int cannot be handed a float, so the pair fails.
  EXPECT_FALSE(f.ok(w.instance(c, {value(w.float_())}), w.instance(c, {value(w.int_())})));
  answers.set_variance(c, "P", Variance::Contravariant);
  // With contravariance declared, the lists are compared straight: one that takes float serves
  // where int is passed.
  EXPECT_TRUE(f.ok(w.instance(c, {value(w.float_())}), w.instance(c, {value(w.int_())})));
}

TEST_F(SubsetClassTest, AShapelessArgumentSolvesAShapeVariable) {
  // The setting is given when a fixture is built, so this test needs one of its own. Classes,
  // variables and checks below must all come from `shapes`; mixing in the outer `f` would cross
  // two solvers.
  SubsetFixture shapes(SolverSettings{.tensor_shapes_available = true});
  Quantified s = shapes.world.tparam("S");
  // The bound is what marks S as a shape parameter; the argument passed for it later is a plain
  // Any.
  s.restriction = Restriction::bound(IntTuple::gradual().to_type());
  Class arr = shapes.answers.define("Arr", {s});
  Quantified q = shapes.world.tparam("Q");
  Var v = shapes.solver.fresh_quantified_vars({&q, 1}, shapes.solver.uniques())[0];
  EXPECT_TRUE(shapes.ok(shapes.world.instance(arr, {Type::any_explicit()}),
                        shapes.world.instance(arr, {Type::var(v)})));
  // The variable must end as the gradual shape and not as the Any it was compared with.
  EXPECT_EQ(shapes.solver.force_var(v), IntTuple::gradual().to_type());
}

// --- Classes and class objects ---------------------------------------------------------------

TEST_F(SubsetClassTest, ClassInstances) {
  Class base = answers.define("Base");
  Class derived = answers.define("Derived", {}, {w.instance(base)});
  // Any among the bases makes instances fit both an unrelated class and a protocol whose member
  // `x` the class does not define.
  Class anyish = answers.define("Anyish", {}, {Type::any_explicit()});
  Class proto = answers.define_protocol("Proto", {}, {{"x", w.int_()}});
  Class impl = answers.define("Impl");
  // Impl does not inherit from Proto, so the structural check decides: its `x` is bool, which fits
  // the int the protocol asks for.
  answers.set_attribute(impl, "x", w.bool_());
  Type complex = w.stdlib().complex().to_type();
  // The bare forms have no type arguments and accept a string at once. The generic definitions
  // further down supply the argument that the `Collection[int]` cases are refused on.
  Type collection = w.instance("typing", "Collection");
  Type container = w.instance("typing", "Container");
  Class collection_of = w.cls("typing", "Collection", {w.tparam("T")});
  Class container_of = w.cls("typing", "Container", {w.tparam("T")});
  expect_cases(
      f,
      {
          {"int to float", w.int_(), w.float_(), true},
          {"int to complex", w.int_(), complex, true},
          {"float to complex", w.float_(), complex, true},
          {"bool to float through int", w.bool_(), w.float_(), true},
          {"float to int", w.float_(), w.int_(), false},
          {"subclass", w.instance(derived), w.instance(base), true},
          {"superclass", w.instance(base), w.instance(derived), false},
          {"Any base fits any class", w.instance(anyish), w.instance(derived), true},
          {"Any base fits a protocol", w.instance(anyish), w.instance(proto), true},
          {"a protocol instance to a concrete class", w.instance(proto), w.instance(base), false},
          {"structural protocol check", w.instance(impl), w.instance(proto), true},
          {"str literal to Collection", World::lit("a"), collection, true},
          {"LiteralString to Container", Type::literal_string(LitStyle::Explicit), container, true},
          // As a collection a literal string holds the literal strings iterating it gives; as a
          // container, anything.
          {"str literal to Collection[str]", World::lit("a"), w.instance(collection_of, {w.str()}),
           true},
          {"str literal to Collection[int]", World::lit("a"), w.instance(collection_of, {w.int_()}),
           false},
          {"LiteralString to Collection[int]", Type::literal_string(LitStyle::Explicit),
           w.instance(collection_of, {w.int_()}), false},
          {"LiteralString to Container[int]", Type::literal_string(LitStyle::Explicit),
           w.instance(container_of, {w.int_()}), true},
      });
}

// Two different classes without type arguments go through the ancestry view before the base
// queries: every way such a pair fits, and the ways it does not.
TEST_F(SubsetClassTest, ClassesWithoutArguments) {
  Class base = answers.define("Base");
  Class middle = answers.define("Middle", {}, {w.instance(base)});
  // Leaf reaches Base only through Middle, so the first case below shows that ancestry is followed
  // over more than one step.
  Class leaf = answers.define("Leaf", {}, {w.instance(middle)});
  Class other = answers.define("Other");
  Class anyish = answers.define("Anyish", {}, {Type::any_explicit()});
  // IntList itself has no arguments but its want does, so the pair takes the general path: the
  // view gives `list[int]`, whose argument matches int and misses str.
  Class int_list = answers.define("IntList", {}, {w.list(w.int_())});
  Class proto = answers.define_protocol("Proto", {}, {{"x", w.int_()}});
  Type complex = w.stdlib().complex().to_type();
  // Two rows differ only in their want: Proto is refused for Base, yet accepted for Anyish,
  // because the test for Any among the bases comes before the refusal of protocols.
  expect_cases(f,
               {
                   {"grandchild to base", w.instance(leaf), w.instance(base), true},
                   {"base to grandchild", w.instance(base), w.instance(leaf), false},
                   {"unrelated", w.instance(other), w.instance(base), false},
                   {"Any base on got", w.instance(anyish), w.instance(other), true},
                   {"Any base on want", w.instance(other), w.instance(anyish), true},
                   {"Any base to its own kind", w.instance(anyish), w.instance(base), true},
                   {"bool to complex", w.bool_(), complex, true},
                   {"str to float", w.str(), w.float_(), false},
                   {"generic base to the list of its arguments", w.instance(int_list),
                    w.list(w.int_()), true},
                   {"generic base to another list", w.instance(int_list), w.list(w.str()), false},
                   {"protocol to a class", w.instance(proto), w.instance(base), false},
                   {"protocol to an Any-based class", w.instance(proto), w.instance(anyish), true},
               });
}

TEST_F(SubsetClassTest, ClassObjects) {
  Class base = answers.define("Base");
  Class derived = answers.define("Derived", {}, {w.instance(base)});
  Class proto = answers.define_protocol("Proto", {}, {{"x", w.int_()}});
  Class nt = answers.define("UserId", {}, {w.int_()});
  // UserId keeps int as its base, so only this flag separates it from an ordinary subclass. With
  // the flag set its class object is refused for both `type` and `type[int]`.
  answers.facts(nt).metadata->is_new_type = true;
  // Deriving from bare `type` makes Meta a metaclass whose view as `type` carries no arguments, as
  // the metaclass rule requires.
  Class meta = answers.define("Meta", {}, {type_instance()});
  // This is the class object itself; w.instance(derived) would be a value of the class and take
  // different rules.
  Type derived_obj = derived.to_type();
  Type type_callable = type_of(Type::special_form(SpecialForm::Callable));
  Type literal_form = type_of(Type::special_form(SpecialForm::Literal));
  // Class objects are compared by what they construct, by their metaclass, or through X. Derived
  // as a callable is `() -> Derived`, so it fits the first callable want. Meta instances fit
  // `type[X]` for Any, object and a union holding object, but not for int, which does not take
  // every class.
  expect_cases(
      f, {
             {"class object to type", derived_obj, type_instance(), true},
             {"class object to type[base]", derived_obj, type_of(w.instance(base)), true},
             {"class object to type[derived]", base.to_type(), type_of(w.instance(derived)), false},
             {"class object to a callable", derived_obj, callable({}, w.instance(derived)), true},
             {"class object to a superclass object", derived_obj, base.to_type(), true},
             {"NewType to type", nt.to_type(), type_instance(), false},
             {"NewType to type[int]", nt.to_type(), type_of(w.int_()), false},
             {"protocol class to type[protocol]", proto.to_type(), type_of(w.instance(proto)),
              false, SubsetError::Kind::TypeOfProtocol,
              "Only concrete classes may be assigned to `type[Proto]` because `Proto` is a "
              "protocol"},
             {"type[Callable] to type", type_callable, type_instance(), false,
              SubsetError::Kind::TypeOfSpecialForm,
              "`type` cannot accept special form `Callable` as an argument"},
             {"type[Literal] to type[int]", literal_form, type_of(w.int_()), false,
              SubsetError::Kind::TypeOfSpecialForm},
             {"type[X] to type", type_of(w.instance(base)), type_instance(), true},
             {"type[derived] to type[base]", type_of(w.instance(derived)),
              type_of(w.instance(base)), true},
             {"type[X] to a callable", type_of(w.instance(base)), callable({}, w.instance(base)),
              true},
             {"metaclass instance to a callable", w.instance(meta), callable({}, w.object()), true},
             {"metaclass instance to type[Any]", w.instance(meta), type_of(Type::any_explicit()),
              true},
             {"metaclass instance to type[object]", w.instance(meta), type_of(w.object()), true},
             {"metaclass instance to a union with type[object]", w.instance(meta),
              type_of(u({w.int_(), w.object()})), true},
             {"metaclass instance to type[int]", w.instance(meta), type_of(w.int_()), false},
             {"metaclass instance to a class object", w.instance(meta), base.to_type(), false},
         });
}

TEST_F(SubsetClassTest, FinalClassesAndSelf) {
  Class c = answers.define("C");
  // Finality is the one difference between C and Open, and it alone lets an instance of C stand
  // for C's Self.
  answers.facts(c).is_final = true;
  Class open = answers.define("Open");
  Type self_c = Type::make<TypeKind::SelfType>(ClassType(c));
  Type self_open = Type::make<TypeKind::SelfType>(ClassType(open));
  // The last row wraps two unrelated classes: Self against Self is accepted without comparing
  // them, whereas an instance against Self depends on its class.
  expect_cases(f, {
                      {"final class to its Self", w.instance(c), self_c, true},
                      {"open class to its Self", w.instance(open), self_open, false},
                      {"Self to its class", self_open, w.instance(open), true},
                      {"Self to Self", self_open, self_c, true},
                  });
}

TEST_F(SubsetClassTest, LibraryClassesOfCallables) {
  Class target = answers.define("T");
  Type fn = World::fn({pos("x", w.int_())}, w.int_());
  // A bound method pairs the receiver with the function it came from; the MethodType rule looks
  // just at the kind of the type, not at either part.
  BoundMethod bm{w.instance(target), BoundMethodType(fn.get<TypeKind::Function>())};
  Type bound = Type::make<TypeKind::BoundMethod>(bm);
  // The Partial kind of the parameters is what qualifies this callable. The plain callable in the
  // last row has the same return type, int, and is still refused.
  Type partial_callable = Callable(Params::partial(ParamList()), w.int_()).to_type();
  expect_cases(f,
               {
                   {"bound method to MethodType", bound, w.stdlib().method_type().to_type(), true},
                   {"partial callable to partial[int]", partial_callable,
                    w.stdlib().partial(w.int_()).to_type(), true},
                   {"partial callable to partial[str]", partial_callable,
                    w.stdlib().partial(w.str()).to_type(), false},
                   {"plain callable to partial[int]", callable({}, w.int_()),
                    w.stdlib().partial(w.int_()).to_type(), false},
               });
}

// --- Protocols -------------------------------------------------------------------------------

TEST_F(SubsetClassTest, ProtocolMembers) {
  // Both members are typed int, which str does not offer under these names, yet str fits. These
  // two names are therefore passed over when members are checked.
  Class empty =
      answers.define_protocol("Empty", {}, {{"__init__", w.int_()}, {"__slots__", w.int_()}});
  Class two = answers.define_protocol("Two", {}, {{"a", w.int_()}, {"b", w.str()}});
  // Has the second member but not the first, so the message must name `a`. It also shows that a
  // missing attribute is reported as its own kind of error.
  Class has_b = answers.define("HasB");
  answers.set_attribute(has_b, "b", w.str());
  expect_cases(f,
               {
                   {"only skipped members", w.str(), w.instance(empty), true},
                   {"first missing member", w.instance(has_b), w.instance(two), false,
                    SubsetError::Kind::MissingAttribute, "Protocol `Two` requires attribute `a`"},
               });
}

TEST_F(SubsetClassTest, RepeatedProtocolChecksAreLookups) {
  Class proto = answers.define_protocol("P", {}, {{"a", w.int_()}, {"b", w.str()}});
  Class c = answers.define("C");
  answers.set_attribute(c, "a", w.int_());
  answers.set_attribute(c, "b", w.str());
  EXPECT_TRUE(f.ok(w.instance(c), w.instance(proto)));
  size_t checks = answers.protocol_member_checks();
  // One check for each of the two members, which makes the counter a measure of how often the
  // structural comparison really runs.
  EXPECT_EQ(checks, 2u);
  EXPECT_TRUE(f.ok(w.instance(c), w.instance(proto)));
  // The same pair is asked again and the counter stands still, so the verdict came from the cache.
  EXPECT_EQ(answers.protocol_member_checks(), checks);
  // While a cycle of answers is iterated nothing is cached.
  Class d = answers.define("D");
  // A second class is used because the verdict for C is cached already and would hide whether
  // caching is switched off.
  answers.set_attribute(d, "a", w.int_());
  answers.set_attribute(d, "b", w.str());
  answers.iterating_cycle = true;
  EXPECT_TRUE(f.ok(w.instance(d), w.instance(proto)));
  EXPECT_TRUE(f.ok(w.instance(d), w.instance(proto)));
  // Two members checked in each of two runs make four; with caching in force the second run would
  // have added none.
  EXPECT_EQ(answers.protocol_member_checks(), checks + 4);
}

TEST_F(SubsetClassTest, RecursiveProtocolsHoldByAssumption) {
  Class proto = answers.define_protocol("P", {}, {});
  // The member's type mentions the protocol itself, so it can be set only after the class exists.
  // That is why the protocol starts out with no members.
  answers.set_attribute(proto, "me", callable({}, w.instance(proto)));
  // Setting the attribute gives the type alone. The name must also enter the member set, which
  // says what the protocol requires.
  answers.facts(proto).metadata->protocol_metadata->members.insert(Name("me"));
  Class c = answers.define("C");
  answers.set_attribute(c, "me", callable({}, w.instance(c)));
  Subset s = f.subset();
  // Checking `me` compares `() -> C` with `() -> P`, which asks again whether C fits P. The
  // repeated question is answered by assuming that it holds, and the check ends.
  EXPECT_TRUE(s.is_subset_eq(w.instance(c), w.instance(proto)).is_ok());
  EXPECT_TRUE(s.depends_on_assumption());
  // Nothing that rested on the assumption was cached.
  size_t checks = answers.protocol_member_checks();
  EXPECT_TRUE(f.ok(w.instance(c), w.instance(proto)));
  // A cached verdict would leave the counter where it was. A higher count means that the members
  // were compared afresh.
  EXPECT_GT(answers.protocol_member_checks(), checks);
}

TEST_F(SubsetClassTest, ARecursiveGenericProtocolWithVariablesTerminates) {
  Quantified pt = tparam("PT");
  Class proto = answers.define_protocol("P", {pt}, {});
  // `me` returns the protocol with its own parameter unchanged, so the comparison comes back to
  // the same arguments instead of building larger ones.
  answers.set_attribute(proto, "me", callable({}, w.instance(proto, {pt.to_type()})));
  answers.facts(proto).metadata->protocol_metadata->members.insert(Name("me"));
  Quantified ct = tparam("CT");
  Class c = answers.define("C", {ct});
  answers.set_attribute(c, "me", callable({}, w.instance(c, {ct.to_type()})));
  Var v = fresh(tparam("T"));
  Subset s = f.subset();
  // Got's argument is an unsolved variable when the check begins, so the repeated pair has to be
  // recognised although a variable appears in it.
  EXPECT_TRUE(s.is_subset_eq(w.instance(c, {Type::var(v)}), w.instance(proto, {w.int_()})).is_ok());
  EXPECT_TRUE(s.depends_on_assumption());
}

TEST_F(SubsetClassTest, AProtocolThatGrowsWithoutBoundEndsWithTheBudget) {
  // P[T].me() -> P[list[T]] against C[T].me() -> C[list[T]]: every step is a new pair.
  Quantified pt = tparam("PT");
  Class proto = answers.define_protocol("P", {pt}, {});
  // From `P[int]` the next step asks for `P[list[int]]`, then `P[list[list[int]]]`, with C growing
  // alike. No pair comes back, so no assumption can close the loop.
  answers.set_attribute(proto, "me", callable({}, w.instance(proto, {w.list(pt.to_type())})));
  answers.facts(proto).metadata->protocol_metadata->members.insert(Name("me"));
  Quantified ct = tparam("CT");
  Class c = answers.define("C", {ct});
  answers.set_attribute(c, "me", callable({}, w.instance(c, {w.list(ct.to_type())})));
  SubsetResult r = f.check(w.instance(c, {w.int_()}), w.instance(proto, {w.int_()}));
  // Asserts just that the check returns with an error; which kind of error it is stays open.
  EXPECT_TRUE(r.is_err());
}

TEST_F(SubsetClassTest, CallablesAgainstACallProtocol) {
  Class proto = answers.define_protocol("Handler", {},
                                        {{"__call__", callable({pos_only(w.int_())}, w.str())}});
  // Parameters compare the other way round: a callable taking float can be handed the int that
  // `__call__` receives, while one taking str cannot. The return types agree in both rows, so the
  // parameter alone decides.
  expect_cases(
      f, {
             {"fits __call__", callable({pos_only(w.float_())}, w.str()), w.instance(proto), true},
             {"misfits __call__", callable({pos_only(w.str())}, w.str()), w.instance(proto), false},
         });
}

TEST_F(SubsetClassTest, SequenceNotStr) {
  Quantified t = tparam("T");
  // Both the class name and the `pandas._typing` module are given, and the protocol is then filled
  // in by hand with a single member.
  Class sns = answers.define("SequenceNotStr", {t}, {}, true, "pandas._typing");
  answers.facts(sns).metadata->protocol_metadata = ProtocolMetadata{};
  answers.facts(sns).metadata->protocol_metadata->members.insert(Name("__len__"));
  expect_cases(f, {
                      {"list of str", w.list(w.str()), w.instance(sns, {w.str()}), true},
                      {"list of int", w.list(w.int_()), w.instance(sns, {w.str()}), false},
                  });
  // No member was compared in either case, so the verdicts do not come from the structural check.
  // `__len__` alone could not tell `list[str]` from `list[int]` anyway.
  EXPECT_EQ(answers.protocol_member_checks(), 0u);
}

// --- Literals and special objects ------------------------------------------------------------

TEST_F(SubsetClassTest, LiteralsAndSpecialObjects) {
  Type lstr = Type::literal_string(LitStyle::Explicit);
  TypeVar tv1 = TypeVar::make(
      QName(Identifier{Name("T1"), TextRange{1, 2}}, NestingContext::toplevel(), w.module("m")),
      QuantifiedKind::TypeVar, Restriction::unrestricted(), std::nullopt,
      PreInferenceVariance::Invariant);
  // Differs from the first in name and source range, so the two are distinct objects; the case
  // below still expects one to fit the other.
  TypeVar tv2 = TypeVar::make(
      QName(Identifier{Name("T2"), TextRange{3, 4}}, NestingContext::toplevel(), w.module("m")),
      QuantifiedKind::TypeVar, Restriction::unrestricted(), std::nullopt,
      PreInferenceVariance::Invariant);
  TypeVarTuple ts1 = TypeVarTuple::make(
      QName(Identifier{Name("Ts"), TextRange{5, 6}}, NestingContext::toplevel(), w.module("m")),
      std::nullopt);
  // The counterpart to the TypeVar pair, with the opposite verdict: a TypeVarTuple object fits
  // itself but not another one.
  TypeVarTuple ts2 = TypeVarTuple::make(
      QName(Identifier{Name("Us"), TextRange{7, 8}}, NestingContext::toplevel(), w.module("m")),
      std::nullopt);
  Type none_type = w.stdlib().plain_type(Stdlib::Row::none_type);
  // The guard rows separate two variances over the same types: int fits float, so TypeGuard
  // passes, while TypeIs would also need float to fit int and fails.
  expect_cases(
      f, {
             {"literal to itself", World::lit(1), World::lit(1), true},
             {"literal to its class", World::lit(1), w.int_(), true},
             {"literal to another literal", World::lit(1), World::lit(2), false},
             {"str literal to LiteralString", World::lit("a"), lstr, true},
             {"int literal to LiteralString", World::lit(1), lstr, false},
             {"LiteralString to str", lstr, w.str(), true},
             {"TypeGuard is covariant", w.heap().mk_type_guard(w.int_()),
              w.heap().mk_type_guard(w.float_()), true},
             {"TypeIs is invariant", w.heap().mk_type_is(w.int_()), w.heap().mk_type_is(w.float_()),
              false},
             {"TypeGuard to bool", w.heap().mk_type_guard(w.int_()), w.bool_(), true},
             {"TypeIs to bool", w.heap().mk_type_is(w.int_()), w.bool_(), true},
             {"None to NoneType", Type::none(), none_type, true},
             {"int to None", w.int_(), Type::none(), false},
             {"TypeForm to object", w.heap().mk_typeform(w.int_()), w.object(), true},
             {"TypeForm to a wider TypeForm", w.heap().mk_typeform(w.int_()),
              w.heap().mk_typeform(w.float_()), true},
             {"TypeForm to type[int]", w.heap().mk_typeform(w.int_()), type_of(w.int_()), false},
             {"None to TypeForm[None]", Type::none(), w.heap().mk_typeform(Type::none()), true},
             {"TypeVar object to TypeVar", tv1.to_type(), w.stdlib().type_var().to_type(), true},
             {"TypeVar object to object", tv1.to_type(), w.object(), true},
             {"TypeVar objects to each other", tv1.to_type(), tv2.to_type(), true},
             {"TypeVarTuple object to itself", ts1.to_type(), ts1.to_type(), true},
             {"TypeVarTuple objects", ts1.to_type(), ts2.to_type(), false},
         });
}

// A literal against an instance of its own class is decided before the case table: the pairs
// next to it keep the table's verdicts, and so does the nesting depth at which the recursion
// budget runs out.
TEST_F(SubsetClassTest, LiteralsAgainstTheirOwnClass) {
  Class color = answers.define("Color");
  Class other = answers.define("Other");
  // The literal carries its class, so it fits Color but not Other. Its int value does not make it
  // fit int either.
  Type red = Lit::enum_(LitEnum{ClassType(color), Name("RED"), w.int_()}).to_explicit_type();
  // Implicit style, unlike the other literals in the table, to show that the style does not change
  // the verdict against the literal's own class.
  Type implicit_one = Lit::int_(1).to_implicit_type();
  // Three rows go beyond the literal's own class: a bool literal fits int by ancestry, an int
  // literal fits float by promotion, and an int literal misses bool, since int is not a subclass
  // of bool.
  expect_cases(f,
               {
                   {"str literal to str", World::lit("a"), w.str(), true},
                   {"int literal to int", World::lit(1), w.int_(), true},
                   {"implicit int literal to int", implicit_one, w.int_(), true},
                   {"bool literal to bool", World::lit_bool(true), w.bool_(), true},
                   {"bytes literal to bytes", Lit::bytes("b").to_explicit_type(), w.bytes(), true},
                   {"enum literal to its class", red, w.instance(color), true},
                   {"bool literal to int", World::lit_bool(false), w.int_(), true},
                   {"int literal to float", World::lit(1), w.float_(), true},
                   {"int literal to bool", World::lit(1), w.bool_(), false},
                   {"str literal to bytes", World::lit("a"), w.bytes(), false},
                   {"enum literal to another class", red, w.instance(other), false},
                   {"enum literal to int", red, w.int_(), false},
                   {"in a union with its class", World::lit("a"), u({Type::none(), w.str()}), true},
               });
}

TEST_F(SubsetClassTest, ALiteralToItsClassTakesTheLiteralRulesShareOfTheBudget) {
  // The deepest nesting of one-element tuples at which the leaves still fit: a literal leaf
  // costs one nested check more than a subclass leaf, which fits without one.
  auto deepest_fit = [&](Type got, Type want) {
    // Stays at -1 if the pair fits at no depth, which the assertion on the baseline below would
    // catch.
    int deepest = -1;
    // Runs eight depths past the budget, so that the depth where the check gives out lies inside
    // the range that is tried.
    for (int depth = 0; depth < kSubsetRecursionBudget + 8; ++depth) {
      if (f.ok(got, want)) deepest = depth;
      // Got and want gain one tuple layer together, so the leaves stay comparable and only the
      // nesting around them grows.
      got = World::tuple({got});
      want = World::tuple({want});
    }
    return deepest;
  };
  // The baseline is taken from bool against int, which makes the expectations relative to a
  // measured depth and not to a fixed number of checks per tuple layer.
  int by_subclass = deepest_fit(w.bool_(), w.int_());
  ASSERT_GT(by_subclass, 0);
  // The last depth tried is the budget plus 7. Staying below it proves that the budget ran out
  // within the loop and that the result is not just the loop's end.
  ASSERT_LT(by_subclass, kSubsetRecursionBudget + 7);
  EXPECT_EQ(deepest_fit(World::lit(1), w.int_()), by_subclass - 1);
  EXPECT_EQ(deepest_fit(World::lit("a"), w.str()), by_subclass - 1);
}

// Any and Never against a protocol answer before the pair reaches the cache; with a variable in
// the protocol's arguments the pair still goes the whole way, and the variable learns Any.
TEST_F(SubsetClassTest, GradualTypesAgainstProtocols) {
  Quantified t = tparam("T");
  // The member has the type of the parameter, so comparing anything with `Box[V]` is also what
  // gives V its value.
  Class proto = answers.define_protocol("Box", {t}, {{"item", t.to_type()}});
  expect_cases(f,
               {
                   {"Any to a protocol", Type::any_explicit(), w.instance(proto, {w.int_()}), true},
                   {"Never to a protocol", Type::never(), w.instance(proto, {w.int_()}), true},
                   {"a class without the member", w.int_(), w.instance(proto, {w.int_()}), false},
               });
  Var v = fresh(tparam("V"));
  // One Subset is kept for the rest of the test, because the cache lengths below are compared with
  // each other.
  Subset s = f.subset();
  size_t cache = s.cache_len();
  ASSERT_TRUE(s.is_subset_eq(Type::any_implicit(), w.instance(proto, {Type::var(v)})).is_ok());
  // The pair with a variable adds exactly one entry, which shows that it went as far as the cache.
  EXPECT_EQ(s.cache_len(), cache + 1);
  EXPECT_EQ(solver.force_var(v), Type::any_implicit());
  ASSERT_TRUE(s.is_subset_eq(Type::any_implicit(), w.instance(proto, {w.int_()})).is_ok());
  // Without a variable the length stays the same although this pair is new, so it was answered
  // before the cache came into play.
  EXPECT_EQ(s.cache_len(), cache + 1);
}

TEST_F(SubsetClassTest, TypedDictConversions) {
  Class td = answers.define_typed_dict("Movie", {{"name", TypedDictField{w.str(), true, {}}}});
  Type movie = Type::make<TypeKind::TypedDict>(TypedDict(td, TArgs()));
  Type mapping = w.stdlib().mapping(w.str(), w.object()).to_type();
  answers.set_bases(w.stdlib().generic_class(Stdlib::Row::mapping), {});
  // A TypedDict is taken as a mapping from str to object and not to the types of its fields. That
  // is why `Mapping[str, int]` is refused, and no rule turns it into a list.
  expect_cases(f, {
                      {"to Mapping[str, object]", movie, mapping, true},
                      {"to list[object]", movie, w.list(w.object()), false},
                      {"to Mapping[str, int]", movie,
                       w.stdlib().mapping(w.str(), w.int_()).to_type(), false},
                  });
}

TEST_F(SubsetClassTest, DataFrames) {
  Class frame = answers.define("DataFrame");
  // The schemas are complete and share one frame class; the cases vary just the columns, the role
  // and the kind of library.
  auto schema = [&](std::vector<std::pair<std::string, PolarsDType>> cols, SchemaRole role,
                    DataFrameKind kind) {
    return DataFrameSchema(ClassType(frame), std::move(cols), SchemaCompleteness::Complete, kind,
                           role)
        .to_type();
  };
  PolarsDType i64 = PolarsDType::scalar(PolarsScalarDType::Int64);
  PolarsDType utf8 = PolarsDType::scalar(PolarsScalarDType::String);
  // The offered side is an inferred Polars schema with one Int64 column, used in all but the last
  // row.
  Type got = schema({{"a", i64}}, SchemaRole::Inferred, DataFrameKind::Polars);
  // The same mismatch of Int64 against String fails a Polars contract and passes a Pandas one,
  // where the shared frame class is enough. The last row shows that a bare frame instance does not
  // meet a Polars contract, even one that lists no columns.
  expect_cases(f, {
                      {"contract met", got,
                       schema({{"a", i64}}, SchemaRole::Contract, DataFrameKind::Polars), true},
                      {"contract unmet", got,
                       schema({{"a", utf8}}, SchemaRole::Contract, DataFrameKind::Polars), false},
                      {"pandas: classes decide", got,
                       schema({{"a", utf8}}, SchemaRole::Contract, DataFrameKind::Pandas), true},
                      {"frame to its class", got, w.instance(frame), true},
                      {"class to a polars contract", w.instance(frame),
                       schema({}, SchemaRole::Contract, DataFrameKind::Polars), false},
                  });
}

TEST_F(SubsetClassTest, Dimensions) {
  Type three = Int::literal(3).to_type();
  Type four = Int::literal(4).to_type();
  // The gradual dimension fits in both directions: it accepts the known 3 when wanted and passes
  // for 4 when offered.
  Type unknown = Int::gradual().to_type();
  // Dimensions and int literals meet by value: literal 3 fits dimension 3, and dimension 3 misses
  // literal 4. Any dimension in the table also fits plain int, while plain int is matched here
  // only with the unknown dimension.
  expect_cases(f, {
                      {"3 to 3", three, three, true},
                      {"3 to 4", three, four, false, SubsetError::Kind::Shape,
                       "Shape dimension mismatch: expected 4, got 3"},
                      {"gradual wanted", three, unknown, true},
                      {"gradual offered", unknown, four, true},
                      {"int to the unknown dimension", w.int_(), unknown, true},
                      {"dimension to int", three, w.int_(), true},
                      {"literal 3 to dimension 3", World::lit(3), three, true},
                      {"dimension 3 to literal 4", three, World::lit(4), false},
                  });
  // Equal as integer expressions: equal dimensions.
  Quantified nq = tparam("N", QuantifiedKind::IntVar);
  // Built on a quantified parameter and not on a solver variable, so the comparisons below have
  // nothing to solve and must hold for the expressions themselves.
  const Int n = Int::symbolic(nq.to_type());
  auto dim = [](Int i) { return std::move(i).to_type(); };
  // The helpers take and move their operands. `n` is const and passed by name, so each use copies
  // it and one `n` serves all the cases.
  auto add = [](Int a, Int b) { return Int::binary(Int::Kind::Add, std::move(a), std::move(b)); };
  auto mul = [](Int a, Int b) { return Int::binary(Int::Kind::Mul, std::move(a), std::move(b)); };
  auto sub = [](Int a, Int b) { return Int::binary(Int::Kind::Sub, std::move(a), std::move(b)); };
  // Equality is that of the simplified expressions: N + N and 2 * N agree, and so do (N + 1) - 1
  // and N. N against N + 1 leaves a difference of 1 whatever N is, so it is reported as a shape
  // mismatch with want printed first.
  expect_cases(
      f,
      {
          {"N + 1 and 1 + N", dim(add(n, Int::literal(1))), dim(add(Int::literal(1), n)), true},
          {"N + N and 2 * N", dim(add(n, n)), dim(mul(Int::literal(2), n)), true},
          {"(N + 1) - 1 and N", dim(sub(add(n, Int::literal(1)), Int::literal(1))), dim(n), true},
          {"N and N + 1", dim(n), dim(add(n, Int::literal(1))), false, SubsetError::Kind::Shape,
           "Shape dimension mismatch: expected N + 1, got N"},
      });
  // A dimension variable is solved through the comparison.
  Var nv = fresh(tparam("M", QuantifiedKind::IntVar));
  // Here the want side holds a solver variable inside a symbolic dimension, so the comparison
  // passes by giving it a value.
  EXPECT_TRUE(f.ok(three, Int::symbolic(Type::var(nv)).to_type()));
  // The value is the dimension 3 itself, not a widened int or a gradual dimension.
  EXPECT_EQ(solver.force_var(nv), three);
}

} // namespace
} // namespace torvane
