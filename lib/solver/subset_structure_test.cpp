// Tuples, TypedDicts, tensor shapes and restricted type variables.

#include "lib/solver/subset.h"

#include "lib/solver/testing/cases.h"
#include "types/simplify.h"
#include "types/stdlib.h"
#include "types/type_ops.h"

#include <gtest/gtest.h>

namespace torvane {
namespace {

using namespace testing;

// Builds small types by hand and asks the solver whether a got type fits a want type, across
// tuples, TypedDicts, tensor shapes and restricted type variables. The helpers share one
// SubsetFixture: they register parameters and TypedDict classes there, and the checks then run
// through f.ok, expect_cases or a Subset taken from f. Where a check should bind a variable, the
// test runs the check first and only then reads the answer with force_var, since the answer is a
// side effect of the comparison. ShapeTest builds on the same fixture and adds makers for shapes.
class SubsetStructureTest : public ::testing::Test {
protected:
  // Must stay the first member: the three references below bind to parts of f, and members are
  // initialised in declaration order.
  SubsetFixture f;
  World &w = f.world;
  Solver &solver = f.solver;
  FakeAnswers &answers = f.answers;

  Quantified tparam(std::string_view name, QuantifiedKind kind = QuantifiedKind::TypeVar) {
    return w.tparam(name, kind);
  }
  // Passes q as a span of length one, so index 0 is the variable made for it. Each call makes a
  // new variable, so two calls with the same parameter give variables that are solved separately.
  Var fresh(const Quantified &q) {
    return solver.fresh_quantified_vars({&q, 1}, solver.uniques())[0];
  }
  // Returns the Variable by value, so the result is a snapshot that outlives the temporary from
  // lock_variables(). Call it again after a check to see what changed.
  Variable root(Var v) { return solver.lock_variables()->root_variable(v); }
  Type u(std::vector<Type> ts) { return unions(std::move(ts), w.heap()); }
  Type tuple(std::vector<Type> ts) { return World::tuple(std::move(ts)); }
  // Takes the fixed prefix, the middle, then the fixed suffix: unpacked({i}, t, {s}) stands for
  // tuple[int, *t, str].
  Type unpacked(std::vector<Type> p, Type m, std::vector<Type> s) {
    return Tuple::unpacked_raw(std::move(p), std::move(m), std::move(s)).to_type();
  }
  // Writable is the default: an empty third member means no read-only reason, and ro differs only
  // by filling it in.
  static TypedDictField rw(Type t, bool required = true) { return TypedDictField{t, required, {}}; }
  static TypedDictField ro(Type t, bool required = true) {
    return TypedDictField{t, required, ReadOnlyReason(ReadOnlyReason::Kind::ReadOnlyQualifier)};
  }
  // Every call defines a class under the given name and applies no type arguments. The name
  // matters beyond the lookup, because expected messages quote it, as in "absent in `Empty`".
  Type td(std::string_view name, std::vector<std::pair<std::string, TypedDictField>> fields,
          ExtraItems extra = ExtraItems::default_()) {
    return Type::make<TypeKind::TypedDict>(
        TypedDict(answers.define_typed_dict(name, std::move(fields), std::move(extra)), TArgs()));
  }
};

// --- Tuples ----------------------------------------------------------------------------------

TEST_F(SubsetStructureTest, Tuples) {
  Type i = w.int_(), s = w.str(), b = w.bytes(), fl = w.float_();
  Quantified ts = tparam("Ts", QuantifiedKind::TypeVarTuple);
  Quantified us = tparam("Us", QuantifiedKind::TypeVarTuple);
  Type t_ts = ts.to_type(), t_us = us.to_type();
  // Each row holds a label, got, want, whether got fits, and optionally the error kind and
  // message. The too-short row needs three prefix elements plus one suffix element, four in all,
  // but got has three. In the leftovers row, int remains at the front of got and str at the back
  // of want, so neither middle can absorb the difference. tuple[int, ...] may be empty, hence it
  // cannot promise two elements or a prefix; an element type of Any is exempt from that.
  expect_cases(
      f,
      {
          {"lengths differ", tuple({i, s}), tuple({i}), false, SubsetError::Kind::Other},
          {"empty tuples", tuple({}), tuple({}), true},
          {"element by element", tuple({w.bool_(), s}), tuple({i, s}), true},
          {"unbounded to concrete", World::tuple_of(i), tuple({i, i}), false,
           SubsetError::Kind::Other},
          {"unbounded Any to concrete", World::tuple_of(Type::any_explicit()), tuple({i, i}), true},
          {"concrete to unbounded", tuple({w.bool_(), i}), World::tuple_of(fl), true},
          {"unbounded to unbounded", World::tuple_of(i), World::tuple_of(fl), true},
          {"concrete too short for an unpacked want", tuple({i, s, b}),
           unpacked({i, s, b}, t_ts, {fl}), false},
          {"unpacked to unpacked, leftovers on both sides", unpacked({i}, t_ts, {}),
           unpacked({}, t_us, {s}), false, SubsetError::Kind::Other},
          {"unbounded to an unpacked want with a prefix", World::tuple_of(i),
           unpacked({i}, t_ts, {}), false},
      });
}

TEST_F(SubsetStructureTest, UnpackedTuplesBindTheirMiddles) {
  Type i = w.int_(), s = w.str(), b = w.bytes();
  // tuple[int, *Ts, str] against tuple[int, bytes, bytes, str]: Ts gets tuple[bytes, bytes].
  Var ts = fresh(tparam("Ts", QuantifiedKind::TypeVarTuple));
  // The variable sits on the got side here and on the want side in the next check, so both
  // directions of binding are covered. Prefix and suffix use up int and str, leaving two of the
  // four elements.
  EXPECT_TRUE(f.ok(unpacked({i}, Type::var(ts), {s}), tuple({i, b, b, s})));
  EXPECT_EQ(solver.force_var(ts), tuple({b, b}));
  // tuple[int, str, bytes] against tuple[int, *Us]: Us gets tuple[str, bytes].
  Var us = fresh(tparam("Us", QuantifiedKind::TypeVarTuple));
  EXPECT_TRUE(f.ok(tuple({i, s, b}), unpacked({i}, Type::var(us), {})));
  EXPECT_EQ(solver.force_var(us), tuple({s, b}));
  // tuple[int, *Ts] against tuple[*Vs]: Vs gets the whole of tuple[int, *Ts].
  Quantified rigid = tparam("Rs", QuantifiedKind::TypeVarTuple);
  // rigid is used as a plain type parameter, not a solver variable, so nothing on the got side can
  // be solved. It has to be carried unchanged into the answer for Vs.
  Var vs = fresh(tparam("Vs", QuantifiedKind::TypeVarTuple));
  EXPECT_TRUE(f.ok(unpacked({i}, rigid.to_type(), {}), unpacked({}, Type::var(vs), {})));
  EXPECT_EQ(solver.force_var(vs), unpacked({i}, rigid.to_type(), {}));
  // An unbounded tuple whose element variable is still unsolved cannot become concrete.
  Var e = fresh(tparam("E"));
  EXPECT_FALSE(f.ok(World::tuple_of(Type::var(e)), tuple({i, i})));
  // Answering the variable with Any by hand shows that the comparison looks through a solved
  // variable to its answer. The result then matches the row for an unbounded Any tuple in the
  // Tuples test, while the unsolved E above is refused.
  Var solved = solver.fresh_unwrap(solver.uniques());
  solver.lock_variables()->update(solved, Variable::answer(Type::any_explicit()));
  EXPECT_TRUE(f.ok(World::tuple_of(Type::var(solved)), tuple({i, i})));
}

// --- TypedDicts ------------------------------------------------------------------------------

TEST_F(SubsetStructureTest, TypedDicts) {
  Type i = w.int_(), fl = w.float_();
  using K = SubsetError::Kind;
  Type a_int = td("AInt", {{"a", rw(i)}});
  Type a_float = td("AFloat", {{"a", rw(fl)}});
  Type a_ro_float = td("AROFloat", {{"a", ro(fl)}});
  Type a_ro_int = td("AROInt", {{"a", ro(i)}});
  Type a_nr = td("ANotRequired", {{"a", rw(i, false)}});
  Type a_ro_nr = td("AReadOnlyNotRequired", {{"a", ro(i, false)}});
  Type empty = td("Empty", {});
  Type closed_a = td("ClosedA", {{"a", rw(i)}}, ExtraItems::closed());
  Type open_a = td("OpenA", {{"a", rw(i)}});
  Type closed_ab = td("ClosedAB", {{"a", rw(i)}, {"b", rw(i)}}, ExtraItems::closed());
  // Read-write fields must match exactly, because a holder of AFloat could store a float in a dict
  // whose other users expect int; a read-only want has no such write, so int fits float. Likewise
  // a writable NotRequired key could be deleted through want, which a required key forbids.
  // Openness is compared as a pseudo-field `<extra_items>`: an open got may hold unknown keys that
  // a closed want rules out.
  expect_cases(
      f, {
             {"a missing required key", empty, a_int, false, K::TypedDict,
              "Field `a` is present in `AInt` and absent in `Empty`"},
             {"an extra key when both are open", a_int, empty, true},
             {"read-write fields are invariant", a_int, a_float, false, K::TypedDict,
              "Field `a` in `AInt` has type `int`, which is not consistent with `float` in "
              "`AFloat` (read-write fields must have the same type)"},
             {"read-only fields are covariant", a_int, a_ro_float, true},
             {"read-only to read-write", a_ro_int, a_int, false, K::TypedDict,
              "Field `a` is read-write in `AInt` but is `ReadOnly` in `AROInt`"},
             {"required in want", a_nr, a_int, false, K::TypedDict,
              "Field `a` is required in `AInt` but is `NotRequired` in `ANotRequired`"},
             {"not required and read-write in want", a_int, a_nr, false, K::TypedDict,
              "Field `a` is `NotRequired` and read-write in `ANotRequired`, so it cannot be "
              "required in `AInt`"},
             {"not required and read-only in want", a_int, a_ro_nr, true},
             {"closed to open", closed_a, open_a, true},
             {"open to closed", open_a, closed_a, false, K::TypedDict,
              "Field `<extra_items>` is read-write in `ClosedA` but is `ReadOnly` in `OpenA`"},
             {"an extra key of a closed dict", closed_ab, closed_a, false, K::TypedDict},
         });
}

TEST_F(SubsetStructureTest, AnonymousAndPartialTypedDicts) {
  Type i = w.int_();
  // Models a dict display: each key becomes a required, read-write field of a TypedDict with no
  // class, which messages print as `<anonymous>`.
  auto anonymous = [&](std::vector<std::pair<std::string, Type>> fields) {
    AnonymousTypedDictInner a;
    for (auto &[n, t] : fields) a.fields.emplace_back(Name(n), rw(t));
    return Type::make<TypeKind::TypedDict>(TypedDict(std::move(a)));
  };
  Type want_a = td("WantA", {{"a", rw(i)}});
  Type extra_int = td("ExtraInt", {}, ExtraItems::extra(ExtraItem{i, false}));
  // A bool value fits the read-write int field here, although two declared TypedDicts would need
  // equal types: the anonymous side is compared by value type. Key z is refused by WantA, which
  // does not declare it, but accepted by ExtraInt, whose extra items are int.
  expect_cases(f, {
                      {"display fits", anonymous({{"a", w.bool_()}}), want_a, true},
                      {"display with an unknown key", anonymous({{"a", i}, {"z", i}}), want_a,
                       false, SubsetError::Kind::TypedDict,
                       "Field `z` is present in `<anonymous>` and absent in `WantA`"},
                      {"display missing a required key", anonymous({}), want_a, false},
                      {"display into extra items", anonymous({{"z", i}}), extra_int, true},
                  });
  // Reuses the TypedDict payload under the PartialTypedDict kind, so want describes an update to a
  // dict and not a whole dict.
  auto partial = [&](Type t) {
    return Type::make<TypeKind::PartialTypedDict>(t.get<TypeKind::TypedDict>());
  };
  Type ro_a = td("ROA", {{"a", ro(i)}});
  Type open_b = td("OpenB", {{"b", rw(i)}});
  Type closed_b = td("ClosedB", {{"b", rw(i)}}, ExtraItems::closed());
  // An update writes, so a read-only key fails even when both sides are the same TypedDict. A key
  // missing from got is no error in itself, since an update need not supply it: ClosedB lacks `a`
  // and passes. OpenB could hold an `a` of some undeclared type, which gives the separate
  // OpenTypedDict error.
  expect_cases(f, {
                      {"partial update of a read-only key", ro_a, partial(ro_a), false},
                      {"partial update from an open dict lacking the key", open_b,
                       partial(td("WantAB", {{"a", rw(i)}, {"b", rw(i)}})), false,
                       SubsetError::Kind::OpenTypedDict},
                      {"partial update from a closed dict lacking the key", closed_b,
                       partial(td("WantAB2", {{"a", rw(i)}, {"b", rw(i)}})), true},
                  });
}

TEST_F(SubsetStructureTest, TypedDictResultsAreCachedForPlainPairs) {
  Type i = w.int_();
  Type a = td("A", {{"x", rw(i)}});
  Type b = td("B", {{"x", rw(i)}});
  EXPECT_TRUE(f.ok(a, b));
  // Has to follow the f.ok call above, which is what fills the entry. The lookup is keyed by the
  // pair in got, want order.
  auto hit =
      solver.typed_dict_cache_get(a.get<TypeKind::TypedDict>(), b.get<TypeKind::TypedDict>());
  ASSERT_TRUE(hit);
  EXPECT_TRUE(hit->is_ok());
  // Generic TypedDicts never touch the cache.
  Quantified t = tparam("T");
  // With T set to int, field x of G[int] has the same type as x in B, so the check succeeds. The
  // empty lookup afterwards therefore shows that a successful result was not stored, not that the
  // comparison failed.
  Class g = answers.define_typed_dict("G", {{"x", rw(t.to_type())}});
  TypedDict gi(g, TArgs::make(TParams::make({t}), {i}));
  EXPECT_TRUE(f.ok(Type::make<TypeKind::TypedDict>(gi), b));
  EXPECT_FALSE(solver.typed_dict_cache_get(gi, b.get<TypeKind::TypedDict>()));
}

// --- Tensor shapes ---------------------------------------------------------------------------

class ShapeTest : public SubsetStructureTest {
protected:
  // Turns each number into a literal dimension, so shape({2, 3}) is a fully known shape of rank 2.
  static Type shape(std::vector<int64_t> dims) {
    std::vector<Int> ds;
    for (int64_t d : dims) ds.push_back(Int::literal(d));
    return IntTuple::concrete(std::move(ds)).to_type();
  }
  // Puts m between two runs of literal dimensions, the shape counterpart of unpacked:
  // unpacked_shape({7}, m, {5}) stands for [7, *m, 5].
  static Type unpacked_shape(std::vector<int64_t> p, Type m, std::vector<int64_t> s) {
    std::vector<Int> pd, sd;
    for (int64_t d : p) pd.push_back(Int::literal(d));
    for (int64_t d : s) sd.push_back(Int::literal(d));
    return IntTuple::unpacked_raw(std::move(pd), std::move(m), std::move(sd)).to_type();
  }
};

TEST_F(ShapeTest, Shapes) {
  Quantified n = tparam("N");
  // Bounding N by the gradual Int makes it stand for a single dimension. The carrier row below
  // relies on this: a lone dimension cannot serve as the middle of a shape, which must stand for a
  // run of them.
  n.restriction = Restriction::bound(Int::gradual().to_type());
  Type gradual = IntTuple::gradual().to_type();
  Quantified ts = tparam("Ts", QuantifiedKind::TypeVarTuple);
  // Variables are made fresh inside the rows, so no row sees a binding left by another. In the
  // rank row the want prefix needs two dimensions and got has one. In the leftovers row 1 is left
  // at the front of got and 2 at the back of want, as in the tuple case. The gradual shape fits in
  // both directions.
  expect_cases(
      f,
      {
          {"equal shapes", shape({2, 3}), shape({2, 3}), true},
          {"a different dimension", shape({2, 3}), shape({2, 4}), false},
          {"too few dimensions for the prefix", shape({2}),
           unpacked_shape({2, 3}, Type::var(fresh(tparam("T"))), {}), false,
           SubsetError::Kind::Shape,
           "Tensor rank mismatch: expected 2 dimensions, got 1 dimensions"},
          {"leftovers on opposite ends", unpacked_shape({1}, Type::var(fresh(tparam("A"))), {}),
           unpacked_shape({}, Type::var(fresh(tparam("B"))), {2}), false, SubsetError::Kind::Shape,
           "Shape dimension mismatch: expected [*@_, 2], got [1, *@_]"},
          {"shapeless against a shape", gradual, shape({2, 3}), true},
          {"a shape against shapeless", shape({2, 3}), gradual, true},
          {"a dimension-variable middle is no carrier", unpacked_shape({}, n.to_type(), {}),
           shape({2, 3}), false},
          {"a shape against its tuple", shape({2, 3}),
           World::tuple({Int::literal(2).to_type(), Int::literal(3).to_type()}), true},
          {"a rigid TypeVarTuple middle", unpacked_shape({2}, ts.to_type(), {}),
           unpacked_shape({2}, ts.to_type(), {}), true},
      });
}

TEST_F(ShapeTest, MiddlesBindTheDimensionsLeftOver) {
  // The middles in this test are ordinary TypeVar variables, not TypeVarTuple ones, and they are
  // answered with a shape: matching the leading 2 leaves [3], which is still a shape of rank 1 and
  // not a bare dimension.
  Var ts = fresh(tparam("Ts"));
  EXPECT_TRUE(f.ok(shape({2, 3}), unpacked_shape({2}, Type::var(ts), {})));
  EXPECT_EQ(solver.force_var(ts), shape({3}));
  // [*Ts, 5] against [7, *Us, 5]: Ts takes [7, *Us].
  Var t2 = fresh(tparam("T2"));
  Var us = fresh(tparam("Us"));
  EXPECT_TRUE(
      f.ok(unpacked_shape({}, Type::var(t2), {5}), unpacked_shape({7}, Type::var(us), {5})));
  // The trailing 5s cancel, leaving [*T2] against [7, *Us]. The answer still contains the variable
  // us, and the two sides are compared in printed form.
  Type expected = unpacked_shape({7}, Type::var(us), {});
  EXPECT_EQ(fmt::format("{}", solver.force_var(t2)), fmt::format("{}", expected));
}

TEST_F(ShapeTest, ShapedArrays) {
  Quantified s = tparam("S");
  s.restriction = Restriction::bound(IntTuple::gradual().to_type());
  Class tensor = answers.define("Tensor", {s});
  // The metadata names the parameter that carries the shape. Each class needs its own entry,
  // including SubTensor: the rows below depend on which classes have one.
  answers.facts(tensor).metadata->shaped_array = ShapedArrayMetadata{s};
  Class sub = answers.define("SubTensor", {s});
  answers.facts(sub).metadata->shaped_array = ShapedArrayMetadata{s};
  answers.set_bases(sub, {w.instance(tensor, {s.to_type()})});
  Class other = answers.define("Other", {s});
  answers.facts(other).metadata->shaped_array = ShapedArrayMetadata{s};
  // Gets no shaped_array metadata on purpose, so wrapping it in a ShapedArray type leads to the
  // internal error expected below.
  Class unregistered = answers.define("Plain", {s});
  Quantified p = tparam("P", QuantifiedKind::ParamSpec);
  Class bad = answers.define("Bad", {p});
  answers.facts(bad).metadata->shaped_array = ShapedArrayMetadata{p};
  auto arr = [&](const Class &c, Type shp) {
    return Type::make<TypeKind::ShapedArray>(ShapedArrayType::tuple_carrier(
        ClassType(c, TArgs::make(c.tparams_source().tparams, {shp})), 0));
  };
  // A ParamSpec argument cannot hold a shape, so the class argument is an ellipsis and the shape
  // is handed over separately. shp must be an IntTuple type, as shape() returns.
  auto bad_arr = [&](Type shp) {
    return Type::make<TypeKind::ShapedArray>(ShapedArrayType(
        ClassType(bad, TArgs::make(bad.tparams_source().tparams, {Type::ellipsis()})),
        shp.get<TypeKind::IntTuple>()));
  };
  // The error kinds tell the refusals apart. SubTensor derives from Tensor and has the same shape,
  // yet gives ShapedArrays, while a class with no such relation gives Other. For Bad, the shapes 2
  // and 3 differ too, but the ParamSpec is reported first, as Internal.
  expect_cases(
      f,
      {
          {"same class, same shape", arr(tensor, shape({2, 3})), arr(tensor, shape({2, 3})), true},
          {"same class, other shape", arr(tensor, shape({2, 3})), arr(tensor, shape({2, 4})),
           false},
          {"subclass", arr(sub, shape({2})), arr(tensor, shape({2})), false,
           SubsetError::Kind::ShapedArrays},
          {"unrelated classes", arr(other, shape({2})), arr(tensor, shape({2})), false,
           SubsetError::Kind::Other},
          {"to the plain class", arr(tensor, shape({2})), w.instance(tensor, {shape({2})}), true},
          {"no registered metadata", arr(unregistered, shape({2})),
           w.instance(unregistered, {shape({2})}), false, SubsetError::Kind::Internal,
           "Torvane internal error: ShapedArrayType has no registered shaped-array metadata"},
          {"a ParamSpec shape parameter", bad_arr(shape({2})), bad_arr(shape({3})), false,
           SubsetError::Kind::Internal},
      });
}

// --- Restricted type variables ---------------------------------------------------------------

TEST_F(SubsetStructureTest, Constraints) {
  Subset s = f.subset();
  Type cs1[] = {w.object(), w.int_()};
  // bool fits both object and int; the narrower int wins even though object is listed first. Any
  // singles out no constraint, so the next call finds none.
  EXPECT_EQ(s.find_matching_constraint(w.bool_(), cs1), w.int_());
  EXPECT_FALSE(s.find_matching_constraint(Type::any_explicit(), cs1));
  Quantified unrestricted = tparam("U");
  Type cs2[] = {w.int_(), w.str()};
  Type cs3[] = {w.int_(), w.object()};
  // A parameter with no restriction can be any type, so it satisfies a constraint list only if one
  // entry accepts everything: object does, while int and str do not. A bool bound is enough for
  // the int entry.
  EXPECT_FALSE(s.quantified_satisfies_constraints(unrestricted, cs2));
  EXPECT_TRUE(s.quantified_satisfies_constraints(unrestricted, cs3));
  Quantified bounded = tparam("B");
  bounded.restriction = Restriction::bound(w.bool_());
  EXPECT_TRUE(s.quantified_satisfies_constraints(bounded, cs2));
}

TEST_F(SubsetStructureTest, WhatAnOfferedTypeBecomes) {
  Type implicit_one = Lit::int_(1).to_implicit_type();
  Type explicit_one = World::lit(1);
  Quantified c = tparam("C");
  c.restriction = Restriction::constraints({w.int_(), w.str()});
  Quantified plain = tparam("T");
  Quantified lits = tparam("L");
  lits.restriction = Restriction::bound(u({World::lit(1), World::lit(2)}));
  Quantified other = tparam("O");
  other.restriction = Restriction::bound(w.int_());
  Subset s = f.subset();
  // current is the upper bound already known for the variable, if there is one. answer is checked
  // even when error is true, because a refused type is still returned next to its error.
  struct Case {
    std::string name;
    Type got;
    Quantified q;
    std::optional<Type> current;
    Type answer;
    bool error;
  };
  // A constrained variable takes the constraint and not the offered type, so bool becomes int;
  // bytes fits neither and comes back unchanged with an error. An implicit literal 1 widens to int
  // unless a literal upper bound or a literal bound on the parameter calls for the exact value. A
  // parameter bounded by int fits the int constraint but stays itself.
  std::vector<Case> cases = {
      {"Any to a constrained variable", Type::any_explicit(), c, std::nullopt, Type::any_explicit(),
       false},
      {"bool to constraints int | str", w.bool_(), c, std::nullopt, w.int_(), false},
      {"bytes to constraints int | str", w.bytes(), c, std::nullopt, w.bytes(), true},
      {"implicit literal widened", implicit_one, plain, std::nullopt, w.int_(), false},
      {"literal kept under a literal upper bound", implicit_one, plain, explicit_one, implicit_one,
       false},
      {"literal kept for a literal bound", implicit_one, lits, std::nullopt, implicit_one, false},
      {"bound broken", w.str(), other, std::nullopt, w.str(), true},
      {"another parameter fitting one constraint", other.to_type(), c, std::nullopt,
       other.to_type(), false},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    auto [answer, error] = s.is_subset_eq_quantified(k.got, k.q, std::nullopt, k.current, false);
    EXPECT_EQ(answer, k.answer) << fmt::format("{}", answer);
    EXPECT_EQ(error.has_value(), k.error);
  }
}

TEST_F(SubsetStructureTest, DimensionBoundedVariables) {
  Quantified n = tparam("N");
  n.restriction = Restriction::bound(Int::gradual().to_type());
  Type two_or_three = u({World::lit(2), World::lit(3)});
  Subset s = f.subset();
  // Without an upper bound, the literals 2 and 3 collapse to the gradual dimension. With dimension
  // 2 as the bound below, they are converted to dimensions one by one and the union is kept, much
  // as a literal bound stops widening in the previous test.
  auto [a1, e1] = s.is_subset_eq_quantified(two_or_three, n, std::nullopt, std::nullopt, false);
  EXPECT_EQ(a1, Int::gradual().to_type());
  EXPECT_FALSE(e1);
  auto [a2, e2] =
      s.is_subset_eq_quantified(two_or_three, n, std::nullopt, Int::literal(2).to_type(), false);
  EXPECT_EQ(a2, u({Int::literal(2).to_type(), Int::literal(3).to_type()}));
  EXPECT_FALSE(e2);
}

TEST_F(SubsetStructureTest, FlagDomainsAndStrSubclasses) {
  Class my_str = answers.define("MyStr", {}, {w.str()});
  // Only the string flag is set here and only the integer flag in ints, so the same MyStr value
  // can be accepted by one parameter and refused by the other.
  FlagDomain strings;
  strings.string = true;
  FlagDomain ints;
  ints.integer = true;
  Quantified fs = tparam("FS");
  fs.restriction = Restriction::dimkit(DimkitRestriction::flag_of(strings));
  Quantified fi = tparam("FI");
  fi.restriction = Restriction::dimkit(DimkitRestriction::flag_of(ints));
  Subset s = f.subset();
  // The second part of the result is the error, so EXPECT_FALSE means the type was accepted. A
  // subclass instance counts as a string, alone or as a member of a union with a literal.
  EXPECT_FALSE(
      s.is_subset_eq_quantified(w.instance(my_str), fs, std::nullopt, std::nullopt, true).second);
  EXPECT_FALSE(s.is_subset_eq_quantified(u({w.instance(my_str), World::lit("a")}), fs, std::nullopt,
                                         std::nullopt, true)
                   .second);
  auto rejected =
      s.is_subset_eq_quantified(w.instance(my_str), fi, std::nullopt, std::nullopt, true);
  ASSERT_TRUE(rejected.second);
  EXPECT_EQ(rejected.second->kind(), TypeVarSpecializationError::Kind::InvalidShapeValue);
  Quantified idx = tparam("I");
  idx.restriction = Restriction::dimkit(DimkitRestriction::index());
  EXPECT_FALSE(s.is_subset_eq_quantified(w.int_(), idx, std::nullopt, std::nullopt, true).second);
  EXPECT_TRUE(s.is_subset_eq_quantified(w.str(), idx, std::nullopt, std::nullopt, true).second);
}

TEST_F(SubsetStructureTest, CheckingARestrictedAnswerLeavesNoTrace) {
  Quantified t = tparam("T");
  t.restriction = Restriction::bound(w.int_());
  Var v = fresh(t);
  // Starts v with an answer restricted by T and no recorded error, so any error found later must
  // come from the check itself.
  solver.lock_variables()->update(v, Variable::answer(w.str(), RestrictedAnswer{t, std::nullopt}));
  Var other = fresh(tparam("X"));
  Subset s = f.subset();
  // Has to be read before the check, as the baseline for showing that the cache did not grow.
  size_t cache = s.cache_len();
  // list[X] breaks the int bound, and the Bound error is recorded on v rather than returned. X
  // must stay unsolved: a trial comparison that pinned it would leak a guess into later inference.
  s.check_restricted_answer(w.list(Type::var(other)), v, t);
  EXPECT_TRUE(root(other).is_quantified());
  EXPECT_EQ(s.cache_len(), cache);
  ASSERT_TRUE(root(v).restricted());
  ASSERT_TRUE(root(v).restricted()->error);
  EXPECT_EQ(root(v).restricted()->error->kind(), TypeVarSpecializationError::Kind::Bound);
}

} // namespace
} // namespace torvane
