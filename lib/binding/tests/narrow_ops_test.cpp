// The algebra of narrowing facts: negation, combination of two tests' tables (with the
// placeholders that keep negation sound), removal of placeholders, re-rooting under a facet
// subject, and the pairs of names known not to be both `None`.

#include "lib/binding/narrow.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace torvane::binding {
namespace {

using Kd = AtomicNarrowKind;

NarrowOp fact_of(Kd kind) { return NarrowOp(AtomicNarrowOp::of(kind)); }
NarrowOp hole() { return NarrowOp::placeholder(); }

// Each name becomes one attribute step, in order, so {"a", "b"} stands for the path .a.b below the
// name. The origin is Direct unless a test passes another.
std::shared_ptr<const FacetSubject> facet_chain(std::vector<const char *> attrs,
                                                FacetOrigin origin = FacetOrigin::Direct) {
  std::vector<UnresolvedFacetKind> steps;
  for (const char *a : attrs) steps.push_back(UnresolvedFacetKind::attribute(Name(a)));
  return std::make_shared<const FacetSubject>(
      FacetSubject{UnresolvedFacetChain(std::move(steps)), origin, false});
}

// IsTruthy is the default kind, so a test that is only about paths can give the path alone.
NarrowOp on_attrs(std::vector<const char *> attrs, Kd kind = Kd::IsTruthy) {
  return NarrowOp(AtomicNarrowOp::of(kind), facet_chain(std::move(attrs)));
}

TEST(NarrowOps, NegationFlipsKindsAndSwapsAndWithOr) {
  struct Case {
    Kd kind;
    Kd negated;
  } cases[] = {
      {Kd::Is, Kd::IsNot},
      {Kd::LenGt, Kd::LenLte},
      {Kd::LenGte, Kd::LenLt},
      {Kd::LenLt, Kd::LenGte},
      {Kd::IsTruthy, Kd::IsFalsy},
      {Kd::ClassCoverageGate, Kd::ClassCoverageGateNeg},
      {Kd::PolarsColumnMutation, Kd::PolarsColumnMutation},
      {Kd::Placeholder, Kd::Placeholder},
  };
  // The last two kinds negate to themselves. Both checks still hold for them, since the second one
  // needs only that two negations give back the starting fact.
  for (const Case &c : cases) {
    NarrowOp op = fact_of(c.kind);
    EXPECT_EQ(op.negate(), fact_of(c.negated)) << atomic_narrow_kind_name(c.kind);
    EXPECT_EQ(op.negate().negate(), op) << atomic_narrow_kind_name(c.kind);
  }
  // A compound without parts still swaps its connective. It is neither dropped nor turned into a
  // placeholder.
  EXPECT_EQ(NarrowOp::and_of({}).negate(), NarrowOp::or_of({}));
  EXPECT_EQ(NarrowOp::or_of({}).negate(), NarrowOp::and_of({}));
  // Each part is negated where it stands and keeps its facet: the truthy test on .a becomes a
  // falsy test on .a, still in second place.
  EXPECT_EQ(NarrowOp::and_of({fact_of(Kd::Is), on_attrs({"a"})}).negate(),
            NarrowOp::or_of({fact_of(Kd::IsNot), on_attrs({"a"}, Kd::IsFalsy)}));
}

TEST(NarrowOps, AndAppendsOnePartWithoutSplicing) {
  NarrowOp a = fact_of(Kd::Is);
  a.and_(fact_of(Kd::Eq));
  EXPECT_EQ(a, NarrowOp::and_of({fact_of(Kd::Is), fact_of(Kd::Eq)}));
  // An and that has one part already grows in place. Wrapping it again would give an and inside an
  // and, which compares unequal to the flat form.
  NarrowOp one = NarrowOp::and_of({fact_of(Kd::Is)});
  one.and_(fact_of(Kd::Eq));
  EXPECT_EQ(one, NarrowOp::and_of({fact_of(Kd::Is), fact_of(Kd::Eq)}));
  // The argument counts as one part even when it is an and itself, so the result has two parts
  // here and not three.
  NarrowOp nested = fact_of(Kd::Is);
  nested.and_(NarrowOp::and_of({fact_of(Kd::Eq), fact_of(Kd::In)}));
  EXPECT_EQ(nested, NarrowOp::and_of(
                        {fact_of(Kd::Is), NarrowOp::and_of({fact_of(Kd::Eq), fact_of(Kd::In)})}));
}

TEST(NarrowOps, CombiningTablesGivesTheOtherSideAPlaceholderOnce) {
  NameTable names;
  const NameId x = names.intern("x");
  const TextRange mine{1, 2};
  const TextRange theirs{5, 6};
  auto only = [&](NarrowOp op, TextRange r) { return NarrowOps::single(x, std::move(op), r); };
  // The lookup result is dereferenced unchecked, here and in the next helper, so both are only for
  // tables that hold x. The empty table further down is tested with empty() instead.
  auto fact = [&](const NarrowOps &t) { return t.map().get(x)->first; };
  auto range = [&](const NarrowOps &t) { return t.map().get(x)->second; };

  // The right table says nothing about x, so the placeholder takes the second place, and the range
  // stays that of the left entry.
  NarrowOps left = only(fact_of(Kd::Is), mine);
  left.and_all(NarrowOps());
  EXPECT_EQ(fact(left), NarrowOp::and_of({fact_of(Kd::Is), hole()}));
  EXPECT_EQ(range(left), mine);

  // With x on the right only, the placeholder comes first, which keeps the parts in operand order.
  // The left side has no range to offer, so the entry takes 5..6 from the right.
  NarrowOps right;
  right.or_all(only(fact_of(Kd::Is), theirs));
  EXPECT_EQ(fact(right), NarrowOp::or_of({hole(), fact_of(Kd::Is)}));
  EXPECT_EQ(range(right), theirs);

  // Both sides know x, so no placeholder is needed. Of the two ranges the left one, 1..2, is kept.
  NarrowOps both = only(fact_of(Kd::Is), mine);
  both.and_all(only(fact_of(Kd::Eq), theirs));
  EXPECT_EQ(fact(both), NarrowOp::and_of({fact_of(Kd::Is), fact_of(Kd::Eq)}));
  EXPECT_EQ(range(both), mine);

  NarrowOps none;
  none.and_all(NarrowOps());
  EXPECT_TRUE(none.empty());

  // A part equal to the last one adds nothing: a chain that leaves `x` out at every step, or
  // tests it the same way again, keeps its fact the same size.
  NarrowOps chain_of = only(fact_of(Kd::Is), mine);
  // The first round appends a placeholder. The second and third find one as the last part and add
  // nothing, so there are two parts after three rounds.
  for (int i = 0; i < 3; ++i) chain_of.and_all(NarrowOps());
  EXPECT_EQ(fact(chain_of), NarrowOp::and_of({fact_of(Kd::Is), hole()}));
  // Equality is judged on the fact alone: the ranges 1..2 and 5..6 differ, yet the second test is
  // still a repeat. The fact also stays bare and is not wrapped in an or of one part.
  NarrowOps again = only(fact_of(Kd::Is), mine);
  again.or_all(only(fact_of(Kd::Is), theirs));
  EXPECT_EQ(fact(again), fact_of(Kd::Is));
}

TEST(NarrowOps, NegatingACombinedTableNarrowsNeitherName) {
  NameTable names;
  const NameId x = names.intern("x");
  const NameId y = names.intern("y");
  NarrowOps t = NarrowOps::single(x, fact_of(Kd::Is), TextRange{0, 1});
  t.and_all(NarrowOps::single(y, fact_of(Kd::Is), TextRange{2, 3}));
  // When the whole test fails, either half may be the one that failed. The placeholder left in
  // each or says so; without it x would be narrowed by IsNot even where only the test of y was
  // false.
  NarrowOps negated = t.negate();
  EXPECT_EQ(negated.map().get(x)->first, NarrowOp::or_of({fact_of(Kd::IsNot), hole()}));
  EXPECT_EQ(negated.map().get(y)->first, NarrowOp::or_of({hole(), fact_of(Kd::IsNot)}));
  // An or with a placeholder among its parts counts as a placeholder as a whole, although its
  // other part is a real fact.
  EXPECT_TRUE(negated.map().get(x)->first.is_placeholder());
  EXPECT_TRUE(negated.map().get(y)->first.is_placeholder());
}

TEST(NarrowOps, StripPlaceholders) {
  struct Case {
    const char *what;
    NarrowOp op;
    NarrowOp stripped;
  } cases[] = {
      {"and with a placeholder", NarrowOp::and_of({hole(), fact_of(Kd::Is)}), fact_of(Kd::Is)},
      {"placeholders only", NarrowOp::and_of({hole()}), NarrowOp::and_of({})},
      {"or keeps its placeholder", NarrowOp::or_of({hole(), fact_of(Kd::Is)}),
       NarrowOp::or_of({hole(), fact_of(Kd::Is)})},
      {"an inner or is only visited",
       NarrowOp::and_of({NarrowOp::or_of({hole(), fact_of(Kd::Is)}), fact_of(Kd::Eq)}),
       NarrowOp::and_of({NarrowOp::or_of({hole(), fact_of(Kd::Is)}), fact_of(Kd::Eq)})},
  };
  // The cases are taken by mutable reference because stripping edits the fact in place. In an and,
  // a placeholder can go without changing what is known, and a single part left over loses its
  // wrapper. In an or it has to stay, since dropping it would claim the other part for certain.
  for (Case &c : cases) {
    c.op.strip_placeholders();
    EXPECT_EQ(c.op, c.stripped) << c.what;
  }
}

TEST(NarrowOps, RebasingOntoAFacetSubjectKeepsWhatConcernsIt) {
  NameTable names;
  // The subject is x.a, so rebasing removes a leading .a from a path: .a.b becomes .b, and .a
  // itself becomes a fact without a facet.
  const NarrowingSubject xa{names.intern("x"), facet_chain({"a"})};
  struct Case {
    const char *what;
    NarrowOp op;
    std::optional<NarrowOp> rebased;
  } cases[] = {
      {"a longer chain", on_attrs({"a", "b"}), on_attrs({"b"})},
      {"the subject itself", on_attrs({"a"}), fact_of(Kd::IsTruthy)},
      {"another attribute", on_attrs({"c"}), std::nullopt},
      {"the name itself", fact_of(Kd::IsTruthy), std::nullopt},
      {"and drops what does not concern it",
       NarrowOp::and_of({on_attrs({"a", "b"}), fact_of(Kd::Is)}), on_attrs({"b"})},
      {"or needs every part", NarrowOp::or_of({on_attrs({"a", "b"}), fact_of(Kd::Is)}),
       std::nullopt},
  };
  // No value means that nothing usable is left for the subject. An and may lose parts and still be
  // true, while an or that loses one would promise too much.
  for (const Case &c : cases) EXPECT_EQ(c.op.rebase_onto_subject(xa), c.rebased) << c.what;
}

TEST(NarrowOps, ReRootingJoinsChainsAndKeepsTheGetMethodOrigin) {
  NameTable names;
  const NarrowingSubject xa{names.intern("x"), facet_chain({"a"}, FacetOrigin::GetMethod)};
  // This goes the other way from rebasing: the subject's path is put in front, so .b on x.a
  // becomes .a.b. The fact was built with a Direct origin, and the subject's GetMethod replaces
  // it.
  NarrowOp rerooted = on_attrs({"b"}).for_subject(xa);
  ASSERT_NE(rerooted.facet(), nullptr);
  EXPECT_EQ(rerooted, NarrowOp(AtomicNarrowOp::of(Kd::IsTruthy),
                               facet_chain({"a", "b"}, FacetOrigin::GetMethod)));
  EXPECT_EQ(rerooted.facet()->origin, FacetOrigin::GetMethod);
  // A subject with no facet has nothing to put in front, so the fact comes back unchanged.
  const NarrowingSubject plain{names.intern("x"), nullptr};
  EXPECT_EQ(on_attrs({"b"}).for_subject(plain), on_attrs({"b"}));
}

TEST(NarrowOps, ExcludedNonePairsInvalidateAndIntersect) {
  NameTable names;
  const NameId a = names.intern("a"), b = names.intern("b"), c = names.intern("c");
  const NameId d = names.intern("d"), x = names.intern("x"), y = names.intern("y");
  ExcludedNonePairs pairs;
  pairs.push({a, x});
  pairs.push({b, c});
  pairs.push({x, y});
  // A pair goes when x is on either side of it: second in {a, x}, first in {x, y}. Only {b, c}
  // does not mention x.
  pairs.invalidate(x);
  EXPECT_EQ(pairs.pairs(), (std::vector<ExcludedNonePair>{{b, c}}));

  ExcludedNonePairs first, second;
  first.push({a, b});
  first.push({c, d});
  second.push({c, d});
  // A pair survives only if every list has it, so {a, b} is lost because the second list lacks it.
  const ExcludedNonePairs *lists[] = {&first, &second};
  EXPECT_EQ(ExcludedNonePairs::intersection(lists).pairs(),
            (std::vector<ExcludedNonePair>{{c, d}}));
  // With no lists at all the result is empty, so nothing is claimed about any pair.
  EXPECT_TRUE(ExcludedNonePairs::intersection({}).empty());
}

} // namespace
} // namespace torvane::binding
