/*
 * Checks how Narrowing combines and removes types: intersecting pairs, folding lists of types,
 * proving two types disjoint, and subtracting a guard from a type. Each test builds its own
 * IntersectWorld, takes a Narrowing from its fake solver queries, and compares the results with
 * types built from that same world. The pair and subtraction tests run tables of named cases, so a
 * new rule can be covered by one more row.
 */
#include "lib/alt/narrow/narrowing.h"
#include "lib/alt/queries/testing/fake_solver_queries.h"
#include "types/simplify.h"
#include "types/type_ops.h"

#include <gtest/gtest.h>

namespace torvane::narrow {
namespace {

using torvane::testing::FakeSolverQueries;

// Classes for the intersection cases: A and B unrelated and subclassable, F final, SA and SB
// each with their own unrelated disjoint base, an enum Color, a TypedDict TD.
struct IntersectWorld {
  FakeSolverQueries cx;
  Type a, b, f, sa, sb, color, red, green, td;

  IntersectWorld() {
    auto &w = cx.world();
    a = w.instance(cx.fake_answers().define("A"));
    b = w.instance(cx.fake_answers().define("B"));
    Class fc = cx.fake_answers().define("F");
    // Nothing can subclass F once it is final, which is why F and A intersect to Never although A
    // and B, equally unrelated, do not.
    cx.set_final(fc);
    f = w.instance(fc);
    Class da = cx.fake_answers().define("DA"), db = cx.fake_answers().define("DB");
    Class sac = cx.fake_answers().define("SA", {}, {w.instance(da)});
    Class sbc = cx.fake_answers().define("SB", {}, {w.instance(db)});
    // DA and DB are unrelated, so no class can inherit from both SA and SB. These marks are what
    // sets that pair apart from A and B.
    cx.set_disjoint_base(sac, da);
    cx.set_disjoint_base(sbc, db);
    sa = w.instance(sac);
    sb = w.instance(sbc);
    Class cc = cx.fake_answers().define("Color");
    auto members = cx.make_enum(cc, {{"RED", w.lit(1)}, {"GREEN", w.lit(2)}});
    color = w.instance(cc);
    red = members[0];
    green = members[1];
    Class tdc = cx.fake_answers().define_typed_dict("TD", {});
    td = Type::make<TypeKind::TypedDict>(TypedDict(tdc, TArgs()));
  }
};

TEST(Intersect, PairsOfTypes) {
  IntersectWorld iw;
  auto &w = iw.cx.world();
  Narrowing n = iw.cx.narrowing();
  Type any = Type::any_implicit();
  struct Case {
    std::string name;
    Type left, right;
    // Passed as the third argument: with true, two unrelated classes that could share a subclass
    // give an intersection; with false, they give Never.
    bool allow;
    Type expected;
  };
  std::vector<Case> cases = {
      {"unrelated classes, allowed", iw.a, iw.b, true, intersect({iw.a, iw.b}, iw.b)},
      {"unrelated classes, not allowed", iw.a, iw.b, false, Type::never()},
      {"final class and another", iw.f, iw.a, true, Type::never()},
      {"unrelated disjoint bases", iw.sa, iw.sb, true, Type::never()},
      {"subclass wins", w.int_(), w.bool_(), false, w.bool_()},
      {"subclass wins either side", w.bool_(), w.int_(), false, w.bool_()},
      {"enum and its member", iw.color, iw.red, false, iw.red},
      {"member and its enum", iw.red, iw.color, false, iw.red},
      {"TypedDict and dict[str, Any]", iw.td, w.dict(w.str(), any), false, iw.td},
      {"TypedDict and list[int]", iw.td, w.list(w.int_()), true, Type::never()},
      {"literal and unrelated class", w.lit(1), iw.a, true, Type::never()},
      {"class and unrelated literal", iw.a, w.lit(1), true, Type::never()},
      {"None and int", Type::none(), w.int_(), true, Type::never()},
      {"type[A | B] and type[A]", type_of(w.heap().mk_union({iw.a, iw.b})), type_of(iw.a), false,
       type_of(iw.a)},
      {"union splits member by member", w.heap().mk_union({w.int_(), w.str()}), w.bool_(), false,
       w.bool_()},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(n.intersect_with_fallback(c.left, c.right, c.allow), c.expected);
  }
}

TEST(Intersect, FoldsAndGuarantees) {
  IntersectWorld iw;
  auto &w = iw.cx.world();
  Narrowing n = iw.cx.narrowing();
  Type any = Type::any_implicit();
  // With nothing to intersect, no value is ruled out, so the result is object.
  EXPECT_EQ(n.intersects({}), w.object());
  EXPECT_EQ(n.intersects({iw.a}), iw.a);
  EXPECT_EQ(n.intersects({w.int_(), w.bool_()}), w.bool_());
  EXPECT_EQ(n.intersects({iw.a, iw.b}), Type::never());

  EXPECT_EQ(n.intersect_guarantees({w.list(any), w.list(w.int_())}), w.list(w.int_()));
  // Any does not swallow int: the result keeps both, puts int first although it came second, and
  // falls back to int.
  EXPECT_EQ(n.intersect_guarantees({any, w.int_()}), intersect({w.int_(), any}, w.int_()));
  EXPECT_EQ(n.intersect_guarantees({any}), any);
  EXPECT_DEATH((void)n.intersect_guarantees({}), "a type guarantee intersection must be nonempty");

  // Each position takes its more precise side: Any with int gives int, str with Any gives str.
  // Arguments that conflict, as int and str do below, give an empty result.
  EXPECT_EQ(n.refine_gradual_intersection(w.tuple({any, w.str()}), w.tuple({w.int_(), any})),
            w.tuple({w.int_(), w.str()}));
  EXPECT_FALSE(n.refine_gradual_intersection(w.list(w.int_()), w.list(w.str())));
}

TEST(Intersect, ProvablyDisjoint) {
  IntersectWorld iw;
  Narrowing n = iw.cx.narrowing();
  Class proto = iw.cx.fake_answers().define("P", {}, {}, true);
  EXPECT_TRUE(n.is_provably_disjoint(iw.sa, iw.sb));
  EXPECT_TRUE(n.is_provably_disjoint(iw.f, iw.a));
  EXPECT_FALSE(n.is_provably_disjoint(iw.a, iw.b));
  // F is final and still not disjoint from the protocol, because a class can satisfy a protocol
  // without inheriting from it.
  EXPECT_FALSE(n.is_provably_disjoint(iw.cx.world().instance(proto), iw.f));
}

TEST(Subtract, RemovesMembersThatAreInstances) {
  IntersectWorld iw;
  auto &w = iw.cx.world();
  Narrowing n = iw.cx.narrowing();
  Type any = Type::any_implicit();
  struct Case {
    std::string name;
    Type ty, g, expected;
  };
  // Subtraction removes just what is certainly an instance of the guard. Every bool is an int, so
  // bool minus int is Never, but an int need not be a bool, so int minus bool stays int. Any on
  // either side proves nothing and leaves the type alone.
  std::vector<Case> cases = {
      {"int | str minus int", w.heap().mk_union({w.int_(), w.str()}), w.int_(), w.str()},
      {"bool minus int", w.bool_(), w.int_(), Type::never()},
      {"int minus bool stays", w.int_(), w.bool_(), w.int_()},
      {"Any stays", any, w.int_(), any},
      {"minus Any keeps", w.int_(), any, w.int_()},
      {"TypedDict minus Mapping[str, object]", iw.td,
       w.stdlib().mapping(w.str(), w.object()).to_type(), Type::never()},
      {"TypedDict minus Mapping[str, int] stays", iw.td,
       w.stdlib().mapping(w.str(), w.int_()).to_type(), iw.td},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(n.subtract(c.ty, c.g), c.expected);
  }
}

} // namespace
} // namespace torvane::narrow
