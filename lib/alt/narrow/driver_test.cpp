/*
 * Runs the narrowing driver against a fake solver, checking the resulting type and, where it
 * matters, the facets recorded beside it. The fixture registers types for operand texts, builds
 * tests and facet subjects from short arguments, and passes them to narrow through run. Classes
 * and TypedDicts are defined inside each test, so the tests share only the builtin operands set up
 * in the constructor. The rebase test alone calls its method directly on a TypeInfo that already
 * holds a narrow.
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
using binding::NarrowOp;
using torvane::testing::FakeSolverQueries;
using K = AtomicNarrowKind;

class NarrowDriverTest : public ::testing::Test {
protected:
  NarrowDriverTest() {
    auto &w = cx.world();
    // Operands are found by their source text, so 'a' is registered with its quotes. A test that
    // uses a new operand has to register it in the same way before calling run.
    cx.set_type("int", w.stdlib().int_().cls().to_type());
    cx.set_type("str", w.stdlib().str().cls().to_type());
    cx.set_type("bytes", w.stdlib().bytes().cls().to_type());
    cx.set_type("None", Type::none());
    cx.set_type("'a'", w.lit(std::string("a")));
  }

  NarrowOp test(K kind, std::string operand, std::shared_ptr<const FacetSubject> facet = nullptr) {
    AtomicNarrowOp op = AtomicNarrowOp::of(kind);
    // The op stores only a pointer, so the parsed expression must live as long as the op is used.
    // An empty operand leaves the pointer unset.
    if (!operand.empty()) op.expr = &cx.parse(std::move(operand));
    return NarrowOp(op, std::move(facet));
  }
  static std::shared_ptr<const FacetSubject> facet(std::vector<UnresolvedFacetKind> steps,
                                                   FacetOrigin origin = FacetOrigin::Direct,
                                                   bool collapse = false) {
    return std::make_shared<FacetSubject>(
        FacetSubject{UnresolvedFacetChain(std::move(steps)), origin, collapse});
  }
  // The collector is local and dropped on return, so these tests observe types and facets but not
  // reported errors.
  TypeInfo run(const TypeInfo &info, const NarrowOp &op) {
    auto errors = cx.collector();
    return cx.narrowing().narrow(info, op, TextRange{}, errors);
  }
  Type u(std::vector<Type> ts) { return cx.narrowing().unions(std::move(ts)); }

  FakeSolverQueries cx;
};

// Covers how results combine: or joins its surviving branches, and feeds each part the result of
// the one before, and placeholders or an empty and change nothing.
TEST_F(NarrowDriverTest, AndOrAndPlaceholders) {
  auto &w = cx.world();
  Type int_str = u({w.int_(), w.str()});
  TypeInfo info(int_str);
  EXPECT_EQ(run(info, NarrowOp::or_of({test(K::IsInstance, "int"), test(K::IsInstance, "str")})).ty,
            int_str);
  // Nothing in int | str is bytes, so that branch is dropped and int is the only survivor.
  EXPECT_EQ(
      run(info, NarrowOp::or_of({test(K::IsInstance, "int"), test(K::IsInstance, "bytes")})).ty,
      w.int_());
  TypeInfo with_none(u({w.int_(), w.str(), Type::none()}));
  EXPECT_EQ(
      run(with_none, NarrowOp::and_of({test(K::IsNot, "None"), test(K::IsInstance, "int")})).ty,
      w.int_());
  TypeInfo never = run(info, NarrowOp::or_of({test(K::Is, "None"), test(K::IsInstance, "bytes")}));
  EXPECT_TRUE(never.ty.is_never());
  EXPECT_FALSE(never.facets);
  // The placeholder branch keeps int | str whole, which absorbs the int from the other branch.
  EXPECT_EQ(run(info, NarrowOp::or_of({test(K::IsInstance, "int"), NarrowOp::placeholder()})).ty,
            int_str);
  EXPECT_EQ(run(info, NarrowOp::and_of({NarrowOp::placeholder(), NarrowOp::placeholder()})).ty,
            int_str);
  EXPECT_EQ(run(info, NarrowOp::and_of({})).ty, int_str);
}

// Two classes that differ only in the type of an attribute: testing the attribute has to pick the
// right class from the union, and also record the attribute's own narrowed type.
TEST_F(NarrowDriverTest, DiscriminatedUnionsByFacet) {
  auto &w = cx.world();
  Class a = cx.fake_answers().define("A"), b = cx.fake_answers().define("B");
  cx.fake_answers().set_attribute(a, "kind", w.lit(std::string("a")));
  cx.fake_answers().set_attribute(b, "kind", w.lit(std::string("b")));
  cx.fake_answers().set_attribute(a, "tag", Type::none());
  cx.fake_answers().set_attribute(b, "tag", w.int_());
  Type ia = w.instance(a), ib = w.instance(b);
  TypeInfo info(u({ia, ib}));
  auto kind = facet({UnresolvedFacetKind::attribute(Name("kind"))});
  // The facet starts as 'a' | 'b' and narrows to 'a'. Class B's kind is 'b', which cannot equal
  // 'a', so B leaves the union.
  TypeInfo pos = run(info, test(K::Eq, "'a'", kind));
  EXPECT_EQ(pos.ty, ia);
  ASSERT_TRUE(pos.facets);
  const NarrowedFacet *recorded = pos.facets->get(FacetKind::attribute(Name("kind")));
  ASSERT_NE(recorded, nullptr);
  EXPECT_EQ(recorded->ty(), w.lit(std::string("a")));
  EXPECT_EQ(run(info, test(K::NotEq, "'a'", kind)).ty, ib);

  auto tag = facet({UnresolvedFacetKind::attribute(Name("tag"))});
  // An int tag cannot be None, which removes B. The negated test removes A, whose tag can be
  // nothing but None.
  EXPECT_EQ(run(info, test(K::Is, "None", tag)).ty, ia);
  EXPECT_EQ(run(info, test(K::IsNot, "None", tag)).ty, ib);

  // isinstance on a facet narrows a union owner.
  EXPECT_EQ(run(info, test(K::IsInstance, "int", tag)).ty, ib);
}

TEST_F(NarrowDriverTest, KeysAttributesAndMatchSubjects) {
  auto &w = cx.world();
  // "k" in d on a dict records the key as present and keeps the type.
  Type d = w.dict(w.str(), w.int_());
  // Key and attribute tests carry a name id instead of an operand expression, so they are built by
  // hand rather than through the fixture's helper.
  AtomicNarrowOp has_key = AtomicNarrowOp::of(K::HasKey);
  has_key.name = cx.name_id("k");
  TypeInfo r = run(TypeInfo(d), NarrowOp(has_key));
  EXPECT_EQ(r.ty, d);
  ASSERT_TRUE(r.facets);
  EXPECT_NE(r.facets->get(FacetKind::key("k")), nullptr);

  // A union of TypedDicts drops the closed one without the key.
  Class td1 = cx.fake_answers().define_typed_dict(
      "TD1", {{"k", TypedDictField{w.int_(), true, std::nullopt}}});
  Class td2 = cx.fake_answers().define_typed_dict("TD2", {}, ExtraItems::closed());
  Class td3 = cx.fake_answers().define_typed_dict("TD3", {});
  auto td = [](const Class &c) { return Type::make<TypeKind::TypedDict>(TypedDict(c, TArgs())); };
  // TD2 is closed and lacks the key, so it cannot contain it. TD3 is not closed and may hold
  // undeclared keys, so the next check keeps both members.
  EXPECT_EQ(run(TypeInfo(u({td(td1), td(td2)})), NarrowOp(has_key)).ty, td(td1));
  EXPECT_EQ(run(TypeInfo(u({td(td1), td(td3)})), NarrowOp(has_key)).ty, u({td(td1), td(td3)}));
  // TD1 requires the key, so its absence rules TD1 out and leaves TD3.
  EXPECT_EQ(run(TypeInfo(u({td(td1), td(td3)})), NarrowOp(has_key.negate())).ty, td(td3));

  // hasattr records the attribute facet and leaves the type.
  Class c = cx.fake_answers().define("C");
  AtomicNarrowOp has_attr = AtomicNarrowOp::of(K::HasAttr);
  has_attr.name = cx.name_id("a");
  TypeInfo h = run(TypeInfo(w.instance(c)), NarrowOp(has_attr));
  EXPECT_EQ(h.ty, w.instance(c));
  ASSERT_TRUE(h.facets);
  EXPECT_NE(h.facets->get(FacetKind::attribute(Name("a"))), nullptr);

  // case (None, _): keeps the tuples whose first element can be None.
  Type t1 = w.tuple({w.int_(), w.str()}), t2 = w.tuple({Type::none(), w.str()});
  auto first = facet({UnresolvedFacetKind::index(0)}, FacetOrigin::MatchSubject);
  // The plain int survives because members that are not tuples pass through this kind of narrowing
  // unchanged.
  EXPECT_EQ(run(TypeInfo(u({t1, t2, w.int_()})), test(K::Is, "None", first)).ty, u({t2, w.int_()}));
}

TEST_F(NarrowDriverTest, RebaseIntersectsAttributeNarrows) {
  auto &w = cx.world();
  Class a = cx.fake_answers().define("A"), b = cx.fake_answers().define("B");
  cx.fake_answers().set_attribute(a, "attr", w.int_());
  cx.fake_answers().set_attribute(b, "attr", w.str());
  Type ia = w.instance(a), ib = w.instance(b);
  TypeInfo info = TypeInfo(u({ia, ib}))
                      .with_narrow(std::vector<FacetKind>{FacetKind::attribute(Name("attr"))},
                                   u({w.bool_(), w.str()}));
  Narrowing n = cx.narrowing();
  // A's attr is int, and of the recorded bool | str only bool fits it.
  TypeInfo r = n.rebase_type_info(info, ia);
  EXPECT_EQ(r.ty, ia);
  EXPECT_EQ(r.facets->get(FacetKind::attribute(Name("attr")))->ty(), w.bool_());
  TypeInfo gone =
      TypeInfo(u({ia, ib}))
          .with_narrow(std::vector<FacetKind>{FacetKind::attribute(Name("attr"))}, w.str());
  // Here the recorded narrow is str alone, which has nothing in common with A's int, so the object
  // itself is ruled out.
  EXPECT_TRUE(n.rebase_type_info(gone, ia).ty.is_never());
}

} // namespace
} // namespace torvane::narrow
