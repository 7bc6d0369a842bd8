/*
 * Checks match exhaustiveness over a fake solver with hand-built classes: which types count as
 * closed, how uncovered cases are spelled, which tests may prove a case unreachable, and when a
 * facet already narrowed to Never does so. The fake context `cx` comes first in each test, since
 * the `Narrowing` and the types are made from it. The expectations pin the `and`, `or` and
 * empty-operand rules as well as the single cases.
 */
#include "lib/alt/narrow/narrowing.h"
#include "lib/alt/queries/testing/fake_solver_queries.h"
#include "types/stdlib.h"

#include <gtest/gtest.h>

namespace torvane::narrow {
namespace {

using binding::AtomicNarrowKind;
using binding::AtomicNarrowOp;
using binding::FacetOrigin;
using binding::FacetSubject;
using binding::IsInstanceSource;
using binding::NarrowOp;
using torvane::testing::FakeSolverQueries;

TEST(MatchExhaustiveness, ClosedTypes) {
  FakeSolverQueries cx;
  auto &w = cx.world();
  Narrowing n = cx.narrowing();
  Class color = cx.fake_answers().define("Color");
  auto members = cx.make_enum(color, {{"RED", w.lit(1)}, {"GREEN", w.lit(2)}});
  cx.set_final(color); // an enum with members cannot be subclassed
  Class perm = cx.fake_answers().define("Perm");
  cx.make_enum(perm, {{"R", w.lit(4)}});
  // Perm is final and has a member, just as Color is, so the enum-flag base is what must turn the
  // answer to false. Flag values can be combined, so listing the members does not list every
  // value.
  cx.fake_answers().set_bases(perm, {w.stdlib().enum_flag().to_type()});
  cx.set_final(perm);
  Class sub_flag = cx.fake_answers().define("SubFlag", {}, {w.instance(perm)});
  cx.make_enum(sub_flag, {{"X", w.lit(8)}});
  // SubFlag reaches the flag base only through Perm, so looking at direct bases alone would
  // wrongly call it closed.
  cx.fake_answers().set_bases(sub_flag, {w.instance(perm)});
  cx.set_final(sub_flag);
  Class fin = cx.fake_answers().define("Fin");
  cx.set_final(fin);
  Class open = cx.fake_answers().define("Open");
  struct Case {
    std::string name;
    Type t;
    bool closed;
  };
  // A union is closed only if each member is: `Color.RED | Color.GREEN | None` passes, while `int
  // | None` fails because of `int`, although `None` alone is closed.
  std::vector<Case> cases = {
      {"literal", w.lit(1), true},
      {"None", Type::none(), true},
      {"bool", w.bool_(), true},
      {"enum with members", w.instance(color), true},
      {"final class", w.instance(fin), true},
      {"two members and None", w.heap().mk_union({members[0], members[1], Type::none()}), true},
      {"int", w.int_(), false},
      {"str", w.str(), false},
      {"object", w.object(), false},
      {"subclassable class", w.instance(open), false},
      {"flag enum", w.instance(perm), false},
      {"flag enum through another class", w.instance(sub_flag), false},
      {"int | None", w.heap().mk_union({w.int_(), Type::none()}), false},
      {"tuple", w.tuple({w.int_()}), false},
      {"Any", Type::any_implicit(), false},
  };
  for (const auto &c : cases) {
    // Names the table row in a failure message, since all rows share one expectation.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(n.is_closed_type_for_exhaustiveness_check(c.t), c.closed);
  }

  EXPECT_EQ(n.format_missing_cases(w.heap().mk_union({members[0], members[1], Type::none()})),
            "Color.RED, Color.GREEN, None");
  // Formatting does not depend on closedness: `int | None` is open and still gets a text.
  EXPECT_EQ(n.format_missing_cases(w.heap().mk_union({w.int_(), Type::none()})), "int, None");
  // One member without a case text drops the whole answer, so the caller gets no list rather than
  // one showing only `None`.
  EXPECT_FALSE(n.format_missing_cases(w.heap().mk_union({w.tuple({}), Type::none()})));
}

TEST(MatchExhaustiveness, ReachabilityOps) {
  FakeSolverQueries cx;
  Narrowing n = cx.narrowing();
  // The source tells a class pattern from an `isinstance` call; it defaults to the call, so a
  // pattern has to ask for it.
  auto op = [](AtomicNarrowKind k, IsInstanceSource source = IsInstanceSource::Call) {
    AtomicNarrowOp a = AtomicNarrowOp::of(k);
    a.source = source;
    return NarrowOp(a);
  };
  using K = AtomicNarrowKind;
  EXPECT_FALSE(n.is_match_case_reachability_op(
      NarrowOp::and_of({op(K::IsSequence), op(K::LenEq)}))); // case [a, b]: no trigger
  EXPECT_TRUE(n.is_match_case_reachability_op(op(K::Eq)));   // case 1:
  EXPECT_TRUE(n.is_match_case_reachability_op(op(K::Is)));   // case None:
  EXPECT_TRUE(n.is_match_case_reachability_op(op(K::IsInstance, IsInstanceSource::Pattern)));
  // `Eq` alone is a trigger, but joined by `and` with an `isinstance` call the whole is not: one
  // operand that is no trigger spoils it.
  EXPECT_FALSE(n.is_match_case_reachability_op(
      NarrowOp::and_of({op(K::Eq), op(K::IsInstance, IsInstanceSource::Call)})));
  // An empty `and` holds vacuously, yet it must not count as a trigger.
  EXPECT_FALSE(n.is_match_case_reachability_op(NarrowOp::and_of({})));
}

TEST(MatchExhaustiveness, NeverTriggersOnFacets) {
  FakeSolverQueries cx;
  auto &w = cx.world();
  Narrowing n = cx.narrowing();
  // Builds an equality test on element `i` of the match subject, not on the subject itself.
  auto at = [](int64_t i) {
    AtomicNarrowOp a = AtomicNarrowOp::of(AtomicNarrowKind::Eq);
    return NarrowOp(a, std::make_shared<FacetSubject>(
                           FacetSubject{UnresolvedFacetChain({UnresolvedFacetKind::index(i)}),
                                        FacetOrigin::MatchSubject, false}));
  };
  // The subject stays `tuple[int, str]`; only its facet `[0]` is narrowed to Never, so index 0
  // triggers and index 1 does not.
  TypeInfo info = TypeInfo(w.tuple({w.int_(), w.str()}))
                      .with_narrow(std::vector<FacetKind>{FacetKind::index(0)}, Type::never());
  EXPECT_TRUE(n.has_never_match_trigger_facet(info, at(0), TextRange{}));
  EXPECT_FALSE(n.has_never_match_trigger_facet(info, at(1), TextRange{}));
  // For `and`, one impossible operand is enough; for `or`, each alternative must be impossible, so
  // `[1]` or `[0]` fails while `[0]` or `[0]` passes.
  EXPECT_TRUE(n.has_never_match_trigger_facet(info, NarrowOp::and_of({at(1), at(0)}), TextRange{}));
  EXPECT_FALSE(n.has_never_match_trigger_facet(info, NarrowOp::or_of({at(1), at(0)}), TextRange{}));
  EXPECT_TRUE(n.has_never_match_trigger_facet(info, NarrowOp::or_of({at(0), at(0)}), TextRange{}));
  // With no alternatives, "all are impossible" would be vacuously true; the expected answer is
  // false.
  EXPECT_FALSE(n.has_never_match_trigger_facet(info, NarrowOp::or_of({}), TextRange{}));
}

} // namespace
} // namespace torvane::narrow
