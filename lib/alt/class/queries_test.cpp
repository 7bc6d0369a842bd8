/*
 * Checks the class queries against a fake context in which each test defines its classes, bases
 * and metadata by hand. The first test follows ancestry and the `Any` base flag through a small
 * generic hierarchy. The second covers subclassing, metadata facts and variance, including what is
 * returned when nothing was recorded. Metadata is changed in place on the fake, so the order of
 * changes and checks within a test matters.
 */
#include "lib/alt/class/queries.h"
#include "lib/alt/queries/testing/fake_solver_queries.h"

#include <gtest/gtest.h>

namespace torvane {
namespace {

using testing::FakeSolverQueries;
using testing::World;

TEST(QueriesTest, AncestryIsInstantiated) {
  World world;
  FakeSolverQueries ctx(world);
  Quantified t = world.tparam("T");
  Class base = ctx.define("Base", {t});
  Quantified u = world.tparam("U");
  Class mid = ctx.define("Mid", {u});
  // `Mid[U]` extends `Base[list[U]]`, so the ancestor's argument is a type built around the
  // parameter, not the bare parameter.
  ctx.set_bases(mid, {ctx.of(base, {world.list(u.to_type())})});
  Class other = ctx.define("Other");

  ClassType mid_int = ctx.of(mid, {world.int_()});
  auto anc = get_ancestor(mid_int, base, ctx);
  ASSERT_TRUE(anc);
  // Substituting `int` for `U` in `Base[list[U]]` has to reach inside `list`.
  EXPECT_EQ(display_string(*anc), "Base[list[int]]");
  EXPECT_EQ(display_string(*as_superclass(mid_int, mid, ctx)), "Mid[int]");
  EXPECT_FALSE(get_ancestor(mid_int, other, ctx));
  EXPECT_TRUE(get_ancestor(mid_int, world.stdlib().object().cls(), ctx));
  // The class itself is no ancestor of its own; `object` is, of itself too.
  EXPECT_FALSE(get_ancestor(mid_int, mid, ctx));
  const ClassType &object = world.stdlib().object();
  EXPECT_TRUE(get_ancestor(object, object.cls(), ctx));
  EXPECT_TRUE(has_superclass(mid, base, ctx));
  EXPECT_TRUE(has_superclass(mid, mid, ctx));
  EXPECT_FALSE(has_superclass(base, mid, ctx));

  // The flag is set on `Other`, which `Mid` does not extend, so `Mid[int]` must stay unaffected.
  ctx.metadata(other).has_base_any = true;
  EXPECT_TRUE(extends_any(ClassType(other), ctx));
  EXPECT_FALSE(extends_any(mid_int, ctx));
}

TEST(QueriesTest, SubclassabilityAndFacts) {
  World world;
  FakeSolverQueries ctx(world);
  Class plain = ctx.define("Plain");
  Class final_cls = ctx.define("Final");
  ctx.metadata(final_cls).is_final = true;
  Class empty_enum = ctx.define("Empty");
  // Marks the class as an enum but gives it no fields, which leaves it without members and open to
  // subclassing.
  ctx.metadata(empty_enum).enum_metadata = EnumMetadata{ClassType(empty_enum), false, false};
  Class color = ctx.define("Color");
  ctx.metadata(color).enum_metadata = EnumMetadata{ClassType(color), false, false};
  Type red = Lit::enum_(LitEnum{ClassType(color), Name("RED"), World::lit(1)}).to_explicit_type();
  // A literal of the enum itself, initialized in the class body, is what makes `RED` count as a
  // member and closes `Color`.
  ctx.set_field(color, "RED",
                ClassField(ClassFieldInner::class_attribute(
                               red, std::nullopt, ClassFieldInitialization::class_body(),
                               std::nullopt, std::nullopt, false, false, false),
                           FieldInheritance::Maybe));
  EXPECT_TRUE(is_subclassable(ClassType(plain), ctx));
  EXPECT_FALSE(is_subclassable(ClassType(final_cls), ctx));
  EXPECT_TRUE(is_subclassable(ClassType(empty_enum), ctx));
  EXPECT_FALSE(is_subclassable(ClassType(color), ctx));

  ctx.metadata(plain).is_new_type = true;
  EXPECT_TRUE(get_metadata_facts_for_class(plain, ctx)->is_new_type);
  // Not defined through `ctx`, so the facts must still come back non-null, with no metaclass.
  Class unknown = world.cls("elsewhere", "Unknown");
  EXPECT_FALSE(get_metadata_facts_for_class(unknown, ctx)->metaclass);

  SmallMap<Name, Variance> variances;
  variances.insert(Name("T"), Variance::Covariant);
  EXPECT_EQ(get_variance(&variances, Name("T")), Variance::Covariant);
  EXPECT_EQ(get_variance(&variances, Name("U")), Variance::Invariant);
  EXPECT_EQ(get_variance(nullptr, Name("T")), Variance::Invariant);
}

} // namespace
} // namespace torvane
