#include "lib/alt/class/variance_inference.h"

#include "lib/alt/queries/testing/fake_solver_queries.h"

#include <gtest/gtest.h>

namespace torvane {
namespace {

using testing::FakeSolverQueries;
using testing::World;

ClassField attribute_field(Type ty, std::optional<ReadOnlyReason> read_only = std::nullopt) {
  return ClassField(ClassFieldInner::instance_attribute(std::move(ty), std::nullopt, read_only),
                    FieldInheritance::Maybe);
}

// A method `def m(self, *params) -> ret`.
ClassField method(std::vector<Type> params, Type ret) {
  std::vector<Param> ps = {World::pos("self", Type::any_implicit())};
  for (size_t i = 0; i < params.size(); ++i) {
    ps.push_back(World::pos(fmt::format("p{}", i), std::move(params[i])));
  }
  return ClassField(
      ClassFieldInner::method(World::fn(std::move(ps), std::move(ret), "m"), false, false, false),
      FieldInheritance::Maybe);
}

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
  w.ctx.set_field(holder, "box",
                  attribute_field(w.ctx.of(w.box, {a.to_type()}).to_type(),
                                  ReadOnlyReason::Kind::ReadOnlyQualifier));
  EXPECT_EQ(w.variance_of(holder), "{A: covariant, }");
  Quantified b = w.world.tparam("B");
  Class feeder = w.ctx.define("Feeder", {b});
  w.ctx.set_field(feeder, "sink",
                  attribute_field(w.ctx.of(sink, {b.to_type()}).to_type(),
                                  ReadOnlyReason::Kind::ReadOnlyQualifier));
  EXPECT_EQ(w.variance_of(feeder), "{B: contravariant, }");
}

TEST(VarianceInferenceTest, SelfReferentialClassesConverge) {
  VarianceWorld w;
  w.ctx.set_field(w.box, "next",
                  attribute_field(w.ctx.of(w.box, {w.t.to_type()}).to_type(),
                                  ReadOnlyReason::Kind::ReadOnlyQualifier));
  w.ctx.set_field(w.box, "get", method({}, w.t.to_type()));
  EXPECT_EQ(w.variance_of(w.box), "{T: covariant, }");
}

} // namespace
} // namespace torvane
