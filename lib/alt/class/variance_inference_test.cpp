/*
 * Builds small generic classes in a fake solver, gives them bases and fields, and compares the
 * printed variance map with the expected text. The hand-made cases go from single uses of a
 * parameter to classes that apply each other or themselves, where the answer for one class depends
 * on the passes over another. Three of the tests also hand the inference a memo: what one call
 * learned is absorbed and read by the next, and the answers must not change. The final test does
 * this over random worlds and takes a call without a memo as the expected answer.
 */
#include "lib/alt/class/variance_inference.h"

#include "lib/alt/queries/testing/fake_solver_queries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

namespace torvane {
namespace {

using testing::FakeSolverQueries;
using testing::World;

// Without a reason the attribute can be written, so under a public name its type is an invariant
// use; with a reason it can only be read, which is a covariant use.
ClassField attribute_field(Type ty, std::optional<ReadOnlyReason> read_only = std::nullopt) {
  return ClassField(ClassFieldInner::instance_attribute(std::move(ty), std::nullopt, read_only),
                    FieldInheritance::Maybe);
}

// A method `def m(self, *params) -> ret`.
ClassField method(std::vector<Type> params, Type ret) {
  // `self` is implicitly `Any` and mentions no class parameter, so the variance comes from
  // `params` and `ret` alone.
  std::vector<Param> ps = {World::pos("self", Type::any_implicit())};
  for (size_t i = 0; i < params.size(); ++i) {
    ps.push_back(World::pos(fmt::format("p{}", i), std::move(params[i])));
  }
  // The three flags say that the method is not abstract, does not lack a return annotation and is
  // not a class variable.
  return ClassField(
      ClassFieldInner::method(World::fn(std::move(ps), std::move(ret), "m"), false, false, false),
      FieldInheritance::Maybe);
}

// The members are initialized in declaration order and each needs the ones before it: `ctx` is
// built over `world`, `t` comes from `world`, and `box` is defined through `ctx` with `t`.
struct VarianceWorld {
  World world;
  FakeSolverQueries ctx{world};
  Quantified t = world.tparam("T");
  Class box = ctx.define("Box", {t});

  std::string variance_of(const Class &cls) { return display_string(compute_variance(cls, ctx)); }
};

TEST(VarianceInferenceTest, UsesDecideTheVarianceOfUndeclaredParameters) {
  struct Case {
    const char *what;
    std::vector<std::pair<std::string, ClassField>> fields;
    const char *expected;
  };
  // This world only lends its `T` to the table; each row is inferred in a world of its own, so a
  // field set on `Box` for one row cannot reach the next.
  VarianceWorld w;
  Type t = w.t.to_type();
  const Case cases[] = {
      {"unused", {}, "{T: bivariant, }"},
      {"mutable attribute", {{"x", attribute_field(t)}}, "{T: invariant, }"},
      {"read-only attribute",
       {{"x", attribute_field(t, ReadOnlyReason::Kind::ReadOnlyQualifier)}},
       "{T: covariant, }"},
      {"private attribute", {{"_x", attribute_field(t)}}, "{T: covariant, }"},
      {"dunder attribute", {{"__x__", attribute_field(t)}}, "{T: invariant, }"},
      {"returned", {{"get", method({}, t)}}, "{T: covariant, }"},
      {"taken", {{"put", method({t}, Type::none())}}, "{T: contravariant, }"},
      {"both", {{"get", method({}, t)}, {"put", method({t}, Type::none())}}, "{T: invariant, }"},
      {"only in __init__", {{"__init__", method({t}, Type::none())}}, "{T: bivariant, }"},
  };
  for (const Case &c : cases) {
    VarianceWorld v;
    // Rebuild the fields over this world's parameter.
    for (const auto &[name, field] : c.fields) {
      ClassField copy = field;
      // The replacement works on a copy because the table is const, and it visits nested types, so
      // the `T` inside a method signature is swapped as well.
      copy.recurse_mut([&](Type &ty) {
        if (ty == t) ty = v.t.to_type();
      });
      v.ctx.set_field(v.box, name, std::move(copy));
    }
    EXPECT_EQ(v.variance_of(v.box), c.expected) << c.what;
  }
}

TEST(VarianceInferenceTest, DeclaredVarianceIsKept) {
  VarianceWorld w;
  Quantified co = w.world.tparam("U");
  // The variance has to be set before `define`, since the braces there copy `co` into the
  // parameter list. `get` returns `U`, a covariant use, so joining uses into a declared variance
  // would print invariant here.
  co.variance = PreInferenceVariance::Contravariant;
  Class c = w.ctx.define("C", {co});
  w.ctx.set_field(c, "get", method({}, co.to_type()));
  EXPECT_EQ(w.variance_of(c), "{U: contravariant, }");
  EXPECT_EQ(w.variance_of(w.ctx.define("Plain")), "{}");
}

TEST(VarianceInferenceTest, GenericFieldsComposeWithTheirClassVariance) {
  VarianceWorld w;
  // Box[T] returns T: covariant. Sink[T] takes T: contravariant.
  w.ctx.set_field(w.box, "get", method({}, w.t.to_type()));
  Quantified s = w.world.tparam("S");
  Class sink = w.ctx.define("Sink", {s});
  w.ctx.set_field(sink, "put", method({s.to_type()}, Type::none()));
  Quantified a = w.world.tparam("A");
  Class holder = w.ctx.define("Holder", {a});
  // Reading gives a covariant position, and covariant through the covariant `T` of `Box` stays
  // covariant. A writable attribute would make `A` invariant whatever `Box` does.
  w.ctx.set_field(holder, "box",
                  attribute_field(w.ctx.of(w.box, {a.to_type()}).to_type(),
                                  ReadOnlyReason::Kind::ReadOnlyQualifier));
  EXPECT_EQ(w.variance_of(holder), "{A: covariant, }");
  Quantified b = w.world.tparam("B");
  Class feeder = w.ctx.define("Feeder", {b});
  // The same covariant position through the contravariant `S` of `Sink` comes out contravariant.
  w.ctx.set_field(feeder, "sink",
                  attribute_field(w.ctx.of(sink, {b.to_type()}).to_type(),
                                  ReadOnlyReason::Kind::ReadOnlyQualifier));
  EXPECT_EQ(w.variance_of(feeder), "{B: contravariant, }");
}

TEST(VarianceInferenceTest, SelfReferentialClassesConverge) {
  VarianceWorld w;
  // The use of `T` in `next` depends on the variance of `T` itself. `get` makes it covariant, and
  // covariant composed with covariant adds nothing, so the map stops changing.
  w.ctx.set_field(w.box, "next",
                  attribute_field(w.ctx.of(w.box, {w.t.to_type()}).to_type(),
                                  ReadOnlyReason::Kind::ReadOnlyQualifier));
  w.ctx.set_field(w.box, "get", method({}, w.t.to_type()));
  EXPECT_EQ(w.variance_of(w.box), "{T: covariant, }");
}

// What one class's walks showed of a parameter still tentative is kept as the passes showed it:
// `Holder` reads `Feeder[A]` while `Feeder`'s parameter is unseen (a covariant use of `A`)
// and then while it is tentatively contravariant, and the two uses join to invariant, whether
// `Feeder`'s passes are walked with `Holder`'s or read from an earlier inference.
TEST(VarianceInferenceTest, TentativeUsesJoinAsThePassesSawThem) {
  VarianceWorld w;
  // `Box[T]` never uses `T`; `Feeder[B]` takes a `Box[B]`: `B` tentatively contravariant.
  Quantified b = w.world.tparam("B");
  Class feeder = w.ctx.define("Feeder", {b});
  w.ctx.set_field(feeder, "put", method({w.ctx.of(w.box, {b.to_type()}).to_type()}, Type::none()));
  Quantified a = w.world.tparam("A");
  Class holder = w.ctx.define("Holder", {a});
  w.ctx.set_field(holder, "feeder",
                  attribute_field(w.ctx.of(feeder, {a.to_type()}).to_type(),
                                  ReadOnlyReason::Kind::ReadOnlyQualifier));
  EXPECT_EQ(w.variance_of(feeder), "{B: contravariant, }");
  EXPECT_EQ(w.variance_of(holder), "{A: invariant, }");
  VarianceMemo memo;
  VarianceMemo learned;
  EXPECT_EQ(display_string(compute_variance(feeder, w.ctx, &memo, &learned)),
            "{B: contravariant, }");
  // `Feeder` reaches `Box`, so one call has to hand out the histories of both.
  EXPECT_NE(learned.find(feeder), nullptr);
  EXPECT_NE(learned.find(w.box), nullptr);
  memo.absorb(learned);
  // From the final contravariant answer of `Feeder` alone, `A` would come out contravariant.
  // Invariant shows that the memo replays the earlier passes too.
  EXPECT_EQ(display_string(compute_variance(holder, w.ctx, &memo, nullptr)), "{A: invariant, }");
}

// A lattice of diamonds, each level's two sides deriving from the level below, each side
// returning its parameter: every class is covariant, asked bottom up with the histories
// kept, top down, or each on its own.
TEST(VarianceInferenceTest, StackedDiamondsSettleOnceEach) {
  VarianceWorld w;
  // Sixty levels make 1 + 3 * 60 = 181 classes but 2^60 paths from the top down to `D0`, so an
  // inference that walked each path anew would not finish.
  constexpr int kLevels = 60;
  std::vector<Class> classes;
  Quantified t0 = w.world.tparam("T");
  Class d = w.ctx.define("D0", {t0});
  w.ctx.set_field(d, "get", method({}, t0.to_type()));
  classes.push_back(d);
  for (int i = 0; i < kLevels; ++i) {
    // Only `D0` has a method; a class made here uses its `T` just in its bases and gets its
    // covariance through them.
    auto derive = [&](std::string name, std::vector<Class> bases) {
      Quantified t = w.world.tparam("T");
      Class c = w.ctx.define(name, {t});
      std::vector<ClassType> applied;
      for (const Class &base : bases) applied.push_back(w.ctx.of(base, {t.to_type()}));
      w.ctx.set_bases(c, std::move(applied));
      classes.push_back(c);
      return c;
    };
    Class b = derive(fmt::format("B{}", i), {d});
    Class c = derive(fmt::format("C{}", i), {d});
    d = derive(fmt::format("D{}", i + 1), {b, c});
  }
  VarianceMemo memo;
  // Bases were pushed before the classes deriving from them, so each call finds the histories
  // below it in `memo`.
  for (const Class &c : classes) {
    VarianceMemo learned;
    ASSERT_EQ(display_string(compute_variance(c, w.ctx, &memo, &learned)), "{T: covariant, }");
    memo.absorb(learned);
  }
  VarianceMemo top_down;
  // In reverse, the first call starts with an empty memo and has to settle the whole lattice.
  for (auto it = classes.rbegin(); it != classes.rend(); ++it) {
    VarianceMemo learned;
    ASSERT_EQ(display_string(compute_variance(*it, w.ctx, &top_down, &learned)),
              "{T: covariant, }");
    top_down.absorb(learned);
  }
  EXPECT_EQ(w.variance_of(classes.back()), "{T: covariant, }");
  EXPECT_EQ(w.variance_of(classes[classes.size() / 2]), "{T: covariant, }");
}

// Random worlds of generic classes that use each other's parameters in bases, attributes and
// methods, nested and through callables, some declared: a class's variance is the same
// inferred on its own or with the histories of the classes inferred before it, in any order.
TEST(VarianceInferenceTest, KeptHistoriesGiveTheAnswersOfAFreshInference) {
  for (uint32_t seed = 0; seed < 1000; ++seed) {
    std::mt19937 rng(seed);
    // The result lies in 0 to n - 1, so `n` must not be zero.
    auto pick = [&](size_t n) { return static_cast<uint32_t>(rng() % n); };
    World world;
    FakeSolverQueries ctx{world};
    const uint32_t k = 1 + pick(7);
    std::vector<Class> classes;
    std::vector<std::vector<Quantified>> params;
    // Every class is defined before any type is made, so a field can apply a later class or its
    // own, which yields cycles.
    for (uint32_t c = 0; c < k; ++c) {
      std::vector<Quantified> ps;
      for (uint32_t p = 0, np = 1 + pick(2); p < np; ++p) {
        Quantified q = world.tparam(fmt::format("T{}_{}", c, p));
        const PreInferenceVariance declared[] = {PreInferenceVariance::Covariant,
                                                 PreInferenceVariance::Contravariant,
                                                 PreInferenceVariance::Invariant};
        // Values 0 to 2 pick a declared variance and 3 to 7 leave the parameter to be inferred.
        if (uint32_t v = pick(8); v < 3) q.variance = declared[v];
        ps.push_back(q);
      }
      params.push_back(ps);
      classes.push_back(ctx.define(fmt::format("C{}", c), ps));
    }
    std::function<Type(uint32_t, uint32_t)> make = [&](uint32_t c, uint32_t depth) -> Type {
      // From depth 2 on only the first two cases can be picked. Both are leaves, which ends the
      // recursion.
      switch (pick(depth >= 2 ? 2 : 5)) {
      case 0:
        return params[c][pick(params[c].size())].to_type();
      case 1:
        return Type::none();
      case 2:
      case 3: {
        const uint32_t o = pick(k);
        std::vector<Type> args;
        for (size_t i = 0; i < params[o].size(); ++i) args.push_back(make(c, depth + 1));
        return ctx.of(classes[o], std::move(args)).to_type();
      }
      default:
        return World::callable({World::pos("a", make(c, depth + 1))}, make(c, depth + 1));
      }
    };
    for (uint32_t c = 0; c < k; ++c) {
      // A base has a lower index than its class, so inheritance has no cycles even though fields
      // may.
      if (c > 0 && pick(2) == 0) {
        const uint32_t b = pick(c);
        std::vector<Type> args;
        for (size_t i = 0; i < params[b].size(); ++i) args.push_back(make(c, 1));
        ctx.set_bases(classes[c], {ctx.of(classes[b], std::move(args))});
      }
      for (uint32_t f = 0, nf = pick(4); f < nf; ++f) {
        const std::string name = fmt::format("f{}", f);
        switch (pick(3)) {
        case 0:
          ctx.set_field(classes[c], name, attribute_field(make(c, 0)));
          break;
        case 1:
          ctx.set_field(classes[c], name,
                        attribute_field(make(c, 0), ReadOnlyReason::Kind::ReadOnlyQualifier));
          break;
        default:
          ctx.set_field(classes[c], name, method({make(c, 0)}, make(c, 0)));
          break;
        }
      }
    }
    std::vector<uint32_t> order(k);
    for (uint32_t i = 0; i < k; ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), rng);
    VarianceMemo memo;
    for (uint32_t i : order) {
      VarianceMemo learned;
      const std::string kept = display_string(compute_variance(classes[i], ctx, &memo, &learned));
      memo.absorb(learned);
      // The call without a memo is the reference; the seed in the message is enough to rebuild the
      // failing world in the same build.
      ASSERT_EQ(kept, display_string(compute_variance(classes[i], ctx)))
          << "seed " << seed << ", class C" << i;
    }
  }
}

} // namespace
} // namespace torvane
