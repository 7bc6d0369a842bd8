// Narrowed facets of a name and their join across control-flow branches.

#include "types/internal/debug.h"
#include "types/testing/world.h"
#include "types/type_info.h"

#include <gtest/gtest.h>

#include <utility>

namespace torvane {
namespace {

using testing::union_of;
using testing::World;

// These three helpers build one resolved step each. A test lists steps outermost first in a
// vector, so {attr("a"), idx(0)} stands for .a[0], and hands that vector to the calls that narrow,
// assign or mark a path.
FacetKind attr(std::string_view n) { return FacetKind::attribute(Name(n)); }
FacetKind idx(int64_t i) { return FacetKind::index(i); }
FacetKind key(std::string k) { return FacetKind::key(std::move(k)); }

// A union yields its member list and another type yields itself as the sole member, so `subset`
// can treat both alike.
std::vector<Type> members_of(const Type &t) {
  if (t.is(TypeKind::Union)) return t.get<TypeKind::Union>().members;
  return {t};
}

// Assignable when every member of `a` is a member of `b` (enough for these tests).
bool subset(const Type &a, const Type &b) {
  // With b = int | None, a = None passes and a = bytes fails. Members match by == alone, so this
  // callback gives Any no special treatment; where a join test expects an Any base to win, that
  // comes from the join.
  std::vector<Type> bs = members_of(b);
  for (const Type &m : members_of(a)) {
    if (std::find(bs.begin(), bs.end(), m) == bs.end()) return false;
  }
  return true;
}

// The join takes union building as a callback. This one uses the same builder as the expected
// values below, so both sides of a comparison are made alike.
Type union_cb(std::vector<Type> ts) { return union_of(std::move(ts)); }

// Facets.

TEST(Facets, PrintedForms) {
  EXPECT_EQ(attr("a").display(), ".a");
  EXPECT_EQ(idx(0).display(), "[0]");
  EXPECT_EQ(idx(-1).display(), "[-1]");
  EXPECT_EQ(key("k").display(), "[\"k\"]");
  // A double quote in a key is not escaped.
  EXPECT_EQ(key("a\"b").display(), "[\"a\"b\"]");
  EXPECT_EQ(debug_string_of(attr("a")), "Attribute(\"a\")");
  EXPECT_EQ(debug_string_of(idx(3)), "Index(3)");

  // Only the id is set, because the printed step [i] needs nothing but the name.
  UnresolvedFacetKind::NameExpr i;
  i.id = Name("i");
  UnresolvedFacetChain chain({UnresolvedFacetKind::attribute(Name("a")),
                              UnresolvedFacetKind::variable_subscript(i),
                              UnresolvedFacetKind::key("k"), UnresolvedFacetKind::index(2)});
  // Each step brings its own dot or brackets, so the steps can simply be strung together. The
  // variable prints without quotes, which sets [i] apart from the key "i".
  EXPECT_EQ(chain.display(), ".a[i][\"k\"][2]");
}

TEST(Facets, EqualityAndHashing) {
  EXPECT_EQ(attr("a"), attr("a"));
  // The kind is part of a facet's identity: x.a and x["a"] carry the same text but must be
  // separate entries in a facet map.
  EXPECT_NE(attr("a"), key("a"));
  EXPECT_NE(idx(0), idx(1));
  EXPECT_EQ(vantor_hash(key("k")), vantor_hash(key("k")));
  // Map lookup needs equal hashes for equal facets only. Different hashes here show that the kind
  // goes into the hash, which keeps x.k and x["k"] from colliding.
  EXPECT_NE(vantor_hash(attr("k")), vantor_hash(key("k")));
}

TEST(Facets, EmptyChainsAreRefused) {
  // An empty list ends the process with this message, so callers must rule out an empty path
  // before they build a chain.
  EXPECT_DEATH(FacetChain(std::vector<FacetKind>{}), "never empty");
}

// Narrowing.

TEST(TypeInfoNarrowing, AttributeThenDeeperPath) {
  World w;
  TypeInfo base(w.object());
  std::vector<FacetKind> a{attr("a")}, ab{attr("a"), attr("b")};
  TypeInfo t1 = base.with_narrow(a, w.int_());
  EXPECT_FALSE(base.facets.has_value()) << "the input is not changed";
  ASSERT_TRUE(t1.facets.has_value());
  ASSERT_EQ(t1.facets->size(), 1u);
  EXPECT_EQ(*t1.facets->get(attr("a")), NarrowedFacet::leaf(w.int_()));

  // The node for a is a Leaf of int by now. Narrowing a.b gives it a map and turns it into
  // WithRoot, so int for x.a stays next to str for x.a.b.
  TypeInfo t2 = t1.with_narrow(ab, w.str());
  const NarrowedFacet &n = *t2.facets->get(attr("a"));
  ASSERT_EQ(n.kind(), NarrowedFacet::Kind::WithRoot);
  EXPECT_EQ(n.ty(), w.int_());
  EXPECT_EQ(*n.facets().get(attr("b")), NarrowedFacet::leaf(w.str()));
}

TEST(TypeInfoNarrowing, DeeperPathThenAttribute) {
  World w;
  std::vector<FacetKind> a{attr("a")}, ab{attr("a"), attr("b")};
  // The longer path comes first here, so the node for a exists just to carry the entry for b and
  // has no type of its own.
  TypeInfo t1 = TypeInfo(w.object()).with_narrow(ab, w.str());
  const NarrowedFacet &n1 = *t1.facets->get(attr("a"));
  ASSERT_EQ(n1.kind(), NarrowedFacet::Kind::WithoutRoot);
  EXPECT_FALSE(n1.present());
  EXPECT_FALSE(n1.completion_ty().has_value());
  EXPECT_EQ(*n1.facets().get(attr("b")), NarrowedFacet::leaf(w.str()));

  TypeInfo t2 = t1.with_narrow(a, w.int_());
  const NarrowedFacet &n2 = *t2.facets->get(attr("a"));
  ASSERT_EQ(n2.kind(), NarrowedFacet::Kind::WithRoot);
  EXPECT_EQ(n2.ty(), w.int_());
  // `n1` points into `t1`, which with_narrow left as it was, so the old map can be compared with
  // the one carried over into `t2`.
  EXPECT_EQ(n2.facets(), n1.facets());
}

TEST(TypeInfoNarrowing, WithoutRootDropsCompletionAndKeepsPresence) {
  World w;
  NarrowedFacets below = NarrowedFacets::of_narrow(attr("x"), {}, w.int_());
  // The node fills every part a WithoutRoot node can have, a completion type, a map and the
  // presence flag, so the two narrowings below show which parts survive.
  NarrowedFacet node = NarrowedFacet::without_root(w.str(), below, true);
  std::vector<FacetKind> rest{attr("y")};
  // Narrowing y below the node puts a second entry beside x and keeps the flag, but the completion
  // type str is lost.
  NarrowedFacet deeper = NarrowedFacet::with_narrow(node, rest, w.bytes());
  ASSERT_EQ(deeper.kind(), NarrowedFacet::Kind::WithoutRoot);
  EXPECT_TRUE(deeper.present());
  EXPECT_FALSE(deeper.completion_ty().has_value());
  EXPECT_EQ(deeper.facets().size(), 2u);

  // An empty rest narrows the node itself. It becomes WithRoot, where having a type already counts
  // as presence, and keeps the map with x.
  NarrowedFacet here = NarrowedFacet::with_narrow(node, {}, w.bytes());
  ASSERT_EQ(here.kind(), NarrowedFacet::Kind::WithRoot);
  EXPECT_EQ(here.ty(), w.bytes());
  EXPECT_EQ(here.facets(), below);
}

TEST(TypeInfoNarrowing, FiftyEntryLimit) {
  World w;
  TypeInfo t(w.object());
  // Indexes 0 to 49 fill the map to exactly kMaxEntries. with_narrow returns a copy, so the result
  // has to be assigned back each time.
  for (int i = 0; i < 50; ++i) {
    std::vector<FacetKind> p{idx(i)};
    t = t.with_narrow(p, w.int_());
  }
  ASSERT_EQ(t.facets->size(), 50u);
  std::vector<FacetKind> p51{idx(50)};
  // The 51st facet is refused without any error; a caller notices only because a later lookup
  // gives null.
  t = t.with_narrow(p51, w.int_());
  EXPECT_EQ(t.facets->size(), 50u);
  EXPECT_EQ(t.facets->get(idx(50)), nullptr);
  // An existing facet is still replaced, in place.
  std::vector<FacetKind> p7{idx(7)};
  t = t.with_narrow(p7, w.str());
  EXPECT_EQ(*t.facets->get(idx(7)), NarrowedFacet::leaf(w.str()));
  // Facets went in by rising index, so 7 sits at position 7. Removing and appending it would have
  // moved it to position 49.
  EXPECT_EQ(t.facets->key_at(7), idx(7));
  // Assignment obeys the limit too.
  t.update_for_assignment(p51, w.int_());
  EXPECT_EQ(t.facets->size(), 50u);
  // Presence and completion paths do not.
  t.record_present(p51);
  EXPECT_EQ(t.facets->size(), 51u);
  // This needs a fresh facet: idx(50) exists by now through the presence mark, so using it again
  // would leave the size at 51.
  t.facets->ensure_completion_path(idx(51), {}, w.str());
  EXPECT_EQ(t.facets->size(), 52u);
}

// Assignment.

TEST(TypeInfoAssignment, ReplacesAndRemovesSubtrees) {
  World w;
  std::vector<FacetKind> a{attr("a")}, ab{attr("a"), attr("b")}, c{attr("c")};
  // a is a node without a root that holds b, and c follows it, so the checks can see both the loss
  // of a subtree and the order of the map.
  TypeInfo t = TypeInfo(w.object()).with_narrow(ab, w.str()).with_narrow(c, w.int_());
  TypeInfo assigned = t;
  assigned.update_for_assignment(a, w.bytes());
  // What was known about a.b described the old value of a, so assigning to a replaces the whole
  // subtree with a plain leaf.
  EXPECT_EQ(*assigned.facets->get(attr("a")), NarrowedFacet::leaf(w.bytes()));
  EXPECT_EQ(assigned.facets->key_at(0), attr("a")) << "replaced in place";

  TypeInfo deleted = t;
  // Without a value the entry for a goes away together with a.b below it, and c moves up from
  // position 1 to 0.
  deleted.update_for_assignment(a, std::nullopt);
  EXPECT_EQ(deleted.facets->size(), 1u);
  EXPECT_EQ(deleted.facets->key_at(0), attr("c"));
  // A missing entry is no error.
  deleted.update_for_assignment(a, std::nullopt);
  EXPECT_EQ(deleted.facets->size(), 1u);
}

TEST(TypeInfoAssignment, BelowALeaf) {
  World w;
  std::vector<FacetKind> a{attr("a")}, ab{attr("a"), attr("b")};
  TypeInfo t = TypeInfo(w.object()).with_narrow(a, w.int_());
  TypeInfo none = t;
  // There is nothing below the leaf to remove. It has to stay a Leaf rather than gain an empty
  // map, so the record still equals `t`.
  none.update_for_assignment(ab, std::nullopt);
  EXPECT_EQ(none, t);
  t.update_for_assignment(ab, w.str());
  const NarrowedFacet &n = *t.facets->get(attr("a"));
  ASSERT_EQ(n.kind(), NarrowedFacet::Kind::WithRoot);
  EXPECT_EQ(n.ty(), w.int_()) << "the prefix keeps its type";
  EXPECT_EQ(*n.facets().get(attr("b")), NarrowedFacet::leaf(w.str()));
}

TEST(TypeInfoAssignment, WithoutFacets) {
  World w;
  std::vector<FacetKind> ab{attr("a"), attr("b")};
  TypeInfo t(w.object());
  // A removal must not create a facet tree, because a join tells a record without facets apart
  // from one with an empty map.
  t.update_for_assignment(ab, std::nullopt);
  EXPECT_FALSE(t.facets.has_value());
  t.update_for_assignment(ab, w.int_());
  // The methods of NarrowedFacets take a path split into its first step and the rest; subspan(1)
  // is that rest, here just b.
  EXPECT_EQ(*t.facets, NarrowedFacets::of_narrow(attr("a"), std::span(ab).subspan(1), w.int_()));
}

// Presence, clearing, completion paths and reads.

TEST(TypeInfoPresence, RecordsOnlyTheLastStep) {
  World w;
  std::vector<FacetKind> a{attr("a")}, kab{key("k"), attr("a"), attr("b")};
  TypeInfo t(w.object());
  // The path is x["k"].a.b. Nodes for k and a are made on the way with their flags clear, and only
  // b at the end is marked.
  t.record_present(kab);
  const NarrowedFacet &k = *t.facets->get(key("k"));
  EXPECT_EQ(k.kind(), NarrowedFacet::Kind::WithoutRoot);
  EXPECT_FALSE(k.present());
  const NarrowedFacet &ka = *k.facets().get(attr("a"));
  EXPECT_FALSE(ka.present());
  EXPECT_TRUE(ka.facets().get(attr("b"))->present());
  EXPECT_FALSE(t.has_value_less_presence(key("k")));

  // `k` and `ka` point into the map that gains an entry here, so they are not read after this
  // call.
  t.record_present(a);
  EXPECT_TRUE(t.has_value_less_presence(attr("a")));
  EXPECT_FALSE(t.has_value_less_presence(attr("zz")));
  EXPECT_FALSE(TypeInfo(w.int_()).has_value_less_presence(attr("a")));

  // At a leaf nothing changes; through a leaf it grows a map.
  TypeInfo leaf = TypeInfo(w.object()).with_narrow(a, w.int_());
  TypeInfo same = leaf;
  same.record_present(a);
  EXPECT_EQ(same, leaf);
  // A node with a type counts as present, yet this query asks for presence without a value, so a
  // leaf answers false.
  EXPECT_FALSE(same.has_value_less_presence(attr("a")));
  std::vector<FacetKind> ab{attr("a"), attr("b")};
  same.record_present(ab);
  EXPECT_EQ(same.facets->get(attr("a"))->kind(), NarrowedFacet::Kind::WithRoot);
}

TEST(TypeInfoClearing, IndexAndKeyNarrows) {
  World w;
  std::vector<FacetKind> a{attr("a")}, i0{idx(0)}, k{key("k")}, ai{attr("a"), idx(1)},
      ak{attr("a"), key("x")}, ab{attr("a"), attr("b")};
  // The top level ends up with .a, [0] and ["k"], and the level below a with [1], ["x"] and .b,
  // three entries each.
  TypeInfo t = TypeInfo(w.object())
                   .with_narrow(ai, w.int_())
                   .with_narrow(i0, w.int_())
                   .with_narrow(k, w.str())
                   .with_narrow(ak, w.str())
                   .with_narrow(ab, w.str());
  NarrowedFacets top = *t.facets;
  // The path names the level to clear, and an empty one means the top. [0] and ["k"] go, while the
  // attribute stays with all that lies below it.
  top.clear_index_narrows({});
  ASSERT_EQ(top.size(), 1u);
  EXPECT_EQ(top.key_at(0), attr("a"));
  EXPECT_EQ(top.get(attr("a"))->facets().size(), 3u) << "deeper levels are untouched";

  NarrowedFacets below = *t.facets;
  // Clearing below a leaves the top level at 3 entries and takes the level under a from 3 down to
  // 1.
  below.clear_index_narrows(a);
  EXPECT_EQ(below.size(), 3u);
  ASSERT_EQ(below.get(attr("a"))->facets().size(), 1u);
  EXPECT_EQ(below.get(attr("a"))->facets().key_at(0), attr("b"));

  NarrowedFacets through_leaf = *t.facets;
  std::vector<FacetKind> i0x{idx(0), attr("x")};
  // [0] is a leaf, so there is no level below it to clear. The call must neither grow a map there
  // nor remove [0] itself.
  through_leaf.clear_index_narrows(i0x);
  EXPECT_EQ(through_leaf, *t.facets);
}

TEST(TypeInfoCompletion, EnsurePaths) {
  World w;
  NarrowedFacets m;
  std::vector<FacetKind> rest{key("b")};
  // The path is a, then b. The node for a is made as a mere carrier, and the completion type lands
  // on b alone.
  m.ensure_completion_path(key("a"), rest, w.int_());
  const NarrowedFacet &a = *m.get(key("a"));
  EXPECT_EQ(a.kind(), NarrowedFacet::Kind::WithoutRoot);
  EXPECT_FALSE(a.completion_ty().has_value());
  EXPECT_EQ(a.facets().get(key("b"))->completion_ty(), w.int_());
  // Replacing and clearing the completion type.
  m.ensure_completion_path(key("a"), rest, w.str());
  EXPECT_EQ(m.get(key("a"))->facets().get(key("b"))->completion_ty(), w.str());
  // Clearing drops the completion type but not the node: the lookup on the next line still finds
  // b.
  m.ensure_completion_path(key("a"), rest, std::nullopt);
  EXPECT_FALSE(m.get(key("a"))->facets().get(key("b"))->completion_ty().has_value());
  // A leaf is left alone at the end of the path and grows a map on the way.
  NarrowedFacets l = NarrowedFacets::of_narrow(key("a"), {}, w.bytes());
  // With an empty rest the path ends at the leaf itself. A completion type belongs to WithoutRoot
  // nodes, so the narrowed type bytes stands.
  l.ensure_completion_path(key("a"), {}, w.int_());
  EXPECT_EQ(*l.get(key("a")), NarrowedFacet::leaf(w.bytes()));
  l.ensure_completion_path(key("a"), rest, w.int_());
  EXPECT_EQ(l.get(key("a"))->kind(), NarrowedFacet::Kind::WithRoot);
  EXPECT_EQ(l.get(key("a"))->ty(), w.bytes());
}

TEST(TypeInfoReads, KeyFacets) {
  World w;
  std::vector<FacetKind> ka{key("a")}, x{attr("x")}, kb{key("b")}, i{idx(0)};
  TypeInfo t = TypeInfo(w.object()).with_narrow(ka, w.int_()).with_narrow(x, w.str());
  t.record_present(kb);
  t = t.with_narrow(i, w.str());
  // The level holds ["a"], .x, ["b"] and [0], and only the two Key facets come back, in map order.
  // b was merely marked present, so it is listed without a type.
  auto keys = t.key_facets_at({});
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].first, "a");
  EXPECT_EQ(keys[0].second, w.int_());
  EXPECT_EQ(keys[1].first, "b");
  EXPECT_FALSE(keys[1].second.has_value());
  EXPECT_TRUE(t.key_facets_at(ka).empty()) << "through a leaf";
  EXPECT_TRUE(t.key_facets_at(kb).empty()) << "an empty level";
  EXPECT_TRUE(TypeInfo(w.int_()).key_facets_at({}).empty());
}

TEST(TypeInfoReads, AtFacet) {
  World w;
  std::vector<FacetKind> a{attr("a")}, bc{attr("b"), attr("c")};
  TypeInfo t = TypeInfo(w.object()).with_narrow(a, w.int_()).with_narrow(bc, w.str());
  int calls = 0;
  // The counter shows when the fallback runs: not for a, which has a type, once for b, which has
  // only entries below it, and again for z, which is unknown.
  auto fallback = [&] {
    ++calls;
    return w.bytes();
  };
  TypeInfo at_a = t.at_facet(attr("a"), fallback);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(at_a, TypeInfo(w.int_()));
  TypeInfo at_b = t.at_facet(attr("b"), fallback);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(at_b.ty, w.bytes());
  // The map below b becomes the facets of the returned record, so c is now one step away even
  // though the type itself came from the fallback.
  ASSERT_TRUE(at_b.facets.has_value());
  EXPECT_EQ(*at_b.facets->get(attr("c")), NarrowedFacet::leaf(w.str()));
  TypeInfo at_z = t.at_facet(attr("z"), fallback);
  EXPECT_EQ(calls, 2);
  EXPECT_FALSE(at_z.facets.has_value());
}

TEST(TypeInfoReads, ArcCloneMovesASoleOwner) {
  World w;
  std::vector<FacetKind> a{attr("a")};
  auto shared = std::make_shared<const TypeInfo>(TypeInfo(w.object()).with_narrow(a, w.int_()));
  // The address of the tree tells the two cases apart: a moved record still has it, a copied one
  // does not.
  const NarrowedFacets *inner = shared->facets.get();
  auto other = shared;
  // `shared` and `other` both own the record here, so it must be copied and left intact for the
  // other holder.
  TypeInfo copy = TypeInfo::arc_clone(shared);
  EXPECT_NE(copy.facets.get(), inner);
  EXPECT_EQ(copy, *other);
  // Dropping this pointer and then moving `other` into the call leaves the parameter as the sole
  // owner, the one case in which the record may be moved out. Skipping either step would force a
  // copy.
  shared.reset();
  TypeInfo moved = TypeInfo::arc_clone(std::move(other));
  EXPECT_EQ(moved.facets.get(), inner);
}

// A copy shares the facet tree; whichever side writes first gets its own, and the other side
// keeps what it had.
TEST(TypeInfoReads, CopiesShareFacetsUntilOneWrites) {
  World w;
  std::vector<FacetKind> a{attr("a")}, b{attr("b")};
  const TypeInfo original = TypeInfo(w.object()).with_narrow(a, w.int_());
  TypeInfo copy = original;
  // std::as_const makes this a const read, like the one on `original`, so that looking at the
  // address does not count as write access to the shared tree.
  EXPECT_EQ(std::as_const(copy).facets.get(), original.facets.get());
  copy.update_for_assignment(b, w.str());
  copy.update_for_assignment(a, w.bytes());
  EXPECT_NE(std::as_const(copy).facets.get(), original.facets.get());
  // The expected record is built afresh. An earlier copy of `original` would share its tree and
  // could hide a write that leaked through.
  EXPECT_EQ(original, TypeInfo(w.object()).with_narrow(a, w.int_()));
  EXPECT_EQ(*std::as_const(copy).facets->get(attr("a")), NarrowedFacet::leaf(w.bytes()));
  EXPECT_EQ(*std::as_const(copy).facets->get(attr("b")), NarrowedFacet::leaf(w.str()));
}

TEST(TypeInfoDisplay, Facets) {
  World w;
  Class a = w.cls("m", "A");
  Type ty = union_of({w.instance(a), Type::none()});
  std::vector<FacetKind> xa{attr("a")}, k0{key("k"), idx(0)};
  TypeInfo t = TypeInfo(ty).with_narrow(xa, w.int_()).with_narrow(k0, w.str());
  // The underscore stands in for the name, which the record does not hold. ["k"] has no type of
  // its own, so it appears only as a prefix of the item for [0].
  EXPECT_EQ(t.display(), "A | None (_.a: int, _[\"k\"][0]: str)");

  // A presence mark and a completion type add nodes but no narrowed type, so nothing is
  // displayable and the parentheses are left out too.
  TypeInfo quiet(ty);
  quiet.record_present(xa);
  quiet.facets->ensure_completion_path(key("c"), {}, w.int_());
  EXPECT_EQ(quiet.display(), "A | None");

  std::vector<FacetKind> ab{attr("a"), attr("b")};
  TypeInfo nested = TypeInfo(w.int_()).with_narrow(xa, w.int_()).with_narrow(ab, w.str());
  // The node for a has both a type and an entry below, so it gives its own item first and then
  // serves as the prefix of b.
  EXPECT_EQ(nested.display(), "int (_.a: int, _.a.b: str)");
}

TEST(TypeInfoDisplay, OneContextQualifiesNamesAcrossTheWholeLine) {
  World w;
  Type fa = w.instance(w.cls("a", "Foo"));
  Type fb = w.instance(w.cls("b", "Foo"));
  std::vector<FacetKind> xa{attr("a")};
  // One Foo is the root type and the other sits in a facet. Only a context that holds both can see
  // that the short name is ambiguous.
  TypeInfo t = TypeInfo(fa).with_narrow(xa, fb);
  EXPECT_EQ(t.display(), "a.Foo (_.a: b.Foo)");

  // Completion types take part in qualification although they are not printed.
  TypeInfo completed = TypeInfo(fa).with_narrow(xa, w.int_());
  completed.facets->ensure_completion_path(key("c"), {}, fb);
  EXPECT_EQ(completed.display(), "a.Foo (_.a: int)");
}

TEST(TypeInfoVisit, DepthFirstInMapOrder) {
  World w;
  std::vector<FacetKind> a{attr("a")}, ab{attr("a"), attr("b")}, c{attr("c")};
  // Narrowing a.b creates the entry for a, and narrowing a then adds a root type in place, so a
  // stays first in the map.
  TypeInfo t = TypeInfo(w.object()).with_narrow(ab, w.str()).with_narrow(a, w.int_());
  t.facets->ensure_completion_path(attr("c"), {}, w.bytes());
  t = t.with_narrow(std::vector<FacetKind>{attr("d")}, w.float_());
  std::vector<Type> seen;
  t.facets->recurse([&](const Type &x) { seen.push_back(x); });
  // int comes before str although str was narrowed first, because a node's own type is visited
  // before its entries. bytes is the completion type of c.
  EXPECT_EQ(seen, (std::vector<Type>{w.int_(), w.str(), w.bytes(), w.float_()}));
  // The visitor receives references into the tree. Four bools afterwards show that the mutable
  // walk reaches the completion type as well.
  t.facets->recurse_mut([&](Type &x) { x = w.bool_(); });
  seen.clear();
  t.facets->recurse([&](const Type &x) { seen.push_back(x); });
  EXPECT_EQ(seen, std::vector<Type>(4, w.bool_()));
}

TEST(TypeInfoDebug, Forms) {
  World w;
  std::vector<FacetKind> ab{attr("a"), attr("b")};
  TypeInfo t = TypeInfo(w.int_()).with_narrow(ab, w.str());
  std::string d = debug_string_of(t);
  // Only fragments are checked, so the layout of the debug text may change freely. The path a.b
  // supplies both the WithoutRoot node and the Leaf below it.
  EXPECT_NE(d.find("TypeInfo {"), std::string::npos) << d;
  EXPECT_NE(d.find("NarrowedFacets("), std::string::npos) << d;
  EXPECT_NE(d.find("WithoutRoot {"), std::string::npos) << d;
  EXPECT_NE(d.find("Leaf("), std::string::npos) << d;
}

// Joins.

TEST(TypeInfoJoin, NoneAndOneBranch) {
  World w;
  // The default style is a simple merge, which has no base. With no branch to join the result is
  // Never.
  TypeInfo none = join_type_infos({}, union_cb, subset, {});
  EXPECT_EQ(none.ty, Type::never(NeverStyle::Never));
  EXPECT_FALSE(none.facets.has_value());
  TypeInfo one(w.int_());
  one.facets = CowBox<NarrowedFacets>(NarrowedFacets());
  one.facets->ensure_completion_path(key("k"), {}, w.str());
  // A lone branch passes through whole, even a node with nothing but a completion type, which
  // would not survive next to a typed branch.
  TypeInfo joined = join_type_infos({one}, union_cb, subset, {});
  EXPECT_EQ(joined, one);
}

TEST(TypeInfoJoin, NarrowingKeepsTheBase) {
  World w;
  Type base = union_of({w.int_(), Type::none()});
  // None and int together make up the base, so joining the narrowed branches gives the declared
  // union back.
  EXPECT_EQ(join_types_impl({Type::none(), w.int_()}, base, true, union_cb, subset), base);
  // A branch equal to the base.
  EXPECT_EQ(join_types_impl({base, w.int_()}, base, true, union_cb, subset), base);
  // bytes is not a member of this base, so the base cannot stand for the branches and their union
  // is built instead.
  Type base2 = union_of({w.int_(), w.str()});
  EXPECT_EQ(join_types_impl({w.int_(), w.bytes()}, base2, true, union_cb, subset),
            union_of({w.int_(), w.bytes()}));
  // Without the narrowing flag the union is built.
  EXPECT_EQ(join_types_impl({Type::none(), w.int_()}, base, false, union_cb, subset),
            union_of({Type::none(), w.int_()}));
}

TEST(TypeInfoJoin, AnyBase) {
  World w;
  // An explicit or implicit Any as base wins in all four combinations with the narrowing flag,
  // even though one branch is itself an Any.
  for (Type base : {Type::any_explicit(), Type::any_implicit()}) {
    for (bool narrowing : {false, true}) {
      EXPECT_EQ(join_types_impl({w.int_(), Type::any_error()}, base, narrowing, union_cb, subset),
                base);
    }
  }
  EXPECT_EQ(
      join_types_impl({w.int_(), Type::any_explicit()}, Type::any_error(), true, union_cb, subset),
      union_of({w.int_(), Type::any_explicit()}));
  // The same two branches are joined twice: as narrowings of an Any base they give the base type,
  // and as a simple merge they give int | Any.
  TypeInfo b1(w.int_()), b2(Type::any_explicit()), base(Type::any_implicit());
  EXPECT_EQ(
      join_type_infos({b1, b2}, union_cb, subset, JoinStyle<const TypeInfo *>::narrow_of(&base)).ty,
      base.ty);
  EXPECT_EQ(join_type_infos({b1, b2}, union_cb, subset, {}).ty,
            union_of({w.int_(), Type::any_explicit()}));
}

TEST(TypeInfoJoin, DeduplicatesLookAlikeTypeVariables) {
  World w;
  // `start` sets the declaration's position and picks its module, m below 100 and n from there on.
  // decl(4) and decl(200) thus agree in name, bound, default and variance but are distinct
  // declarations.
  auto decl = [&](uint32_t start) {
    QName q(Identifier{Name("T"), TextRange{start, start + 1}}, NestingContext::toplevel(),
            w.module(start < 100 ? "m" : "n"));
    return TypeVar::make(q, QuantifiedKind::TypeVar, Restriction::bound(w.int_()), std::nullopt,
                         PreInferenceVariance::Invariant)
        .to_type();
  };
  Type t1 = decl(4), t2 = decl(200);
  // It shares its name and module with `t1` but is bound to str instead of int, so it is no
  // look-alike and must be kept.
  auto other_bound = TypeVar::make(
      QName(Identifier{Name("T"), TextRange{9, 10}}, NestingContext::toplevel(), w.module("m")),
      QuantifiedKind::TypeVar, Restriction::bound(w.str()), std::nullopt,
      PreInferenceVariance::Invariant);
  std::vector<Type> kept =
      dedup_compatible_type_vars({t1, w.int_(), t2, other_bound.to_type(), t1});
  // `t2` goes because it looks like `t1`, and the last `t1` goes as a repeat. int is no type
  // variable and keeps its place.
  EXPECT_EQ(kept, (std::vector<Type>{t1, w.int_(), other_bound.to_type()}));
  TypeInfo j = join_type_infos({TypeInfo(t1), TypeInfo(t2)}, union_cb, subset, {});
  EXPECT_EQ(j.ty, t1);
}

TEST(TypeInfoJoin, FacetOrderFollowsTheFirstBranch) {
  World w;
  std::vector<FacetKind> a{attr("a")}, b{attr("b")}, c{attr("c")};
  TypeInfo x = TypeInfo(w.object()).with_narrow(a, w.int_()).with_narrow(b, w.int_());
  TypeInfo y =
      TypeInfo(w.object()).with_narrow(b, w.str()).with_narrow(a, w.str()).with_narrow(c, w.str());
  TypeInfo j = join_type_infos({x, y}, union_cb, subset, {});
  ASSERT_TRUE(j.facets.has_value());
  // c is known in `y` only. A joined facet must hold whichever branch ran, so just a and b remain,
  // in the order of `x` rather than `y`.
  ASSERT_EQ(j.facets->size(), 2u);
  EXPECT_EQ(j.facets->key_at(0), attr("a"));
  EXPECT_EQ(j.facets->key_at(1), attr("b"));
  EXPECT_EQ(j.facets->get(attr("a"))->ty(), union_of({w.int_(), w.str()}));
  // A branch without facets drops them all; an empty map counts as facets.
  EXPECT_FALSE(join_type_infos({x, TypeInfo(w.object())}, union_cb, subset, {}).facets.has_value());
  // This branch does have facets, but none in common with `x`. The join then yields no facets at
  // all, not an empty map.
  TypeInfo empty(w.object());
  empty.facets = CowBox<NarrowedFacets>(NarrowedFacets());
  EXPECT_FALSE(join_type_infos({x, empty}, union_cb, subset, {}).facets.has_value())
      << "nothing survives";
}

TEST(TypeInfoJoin, PresenceWithoutTypes) {
  World w;
  std::vector<FacetKind> a{attr("a")};
  TypeInfo typed = TypeInfo(w.object()).with_narrow(a, w.int_());
  TypeInfo present(w.object());
  present.record_present(a);
  TypeInfo j = join_type_infos({typed, present}, union_cb, subset, {});
  ASSERT_TRUE(j.facets.has_value());
  // One branch knows a's type and the other only that a exists. Both count as present, so the mark
  // survives, while int is dropped because the second branch cannot confirm it.
  EXPECT_EQ(*j.facets->get(attr("a")), NarrowedFacet::without_root(std::nullopt, {}, true));

  TypeInfo absent(w.object());
  absent.facets = CowBox<NarrowedFacets>(NarrowedFacets());
  // A completion path makes the node with its presence flag clear, so this branch does not vouch
  // for a and the facet is lost.
  absent.facets->ensure_completion_path(attr("a"), {}, w.int_());
  EXPECT_FALSE(join_type_infos({typed, absent}, union_cb, subset, {}).facets.has_value());
}

TEST(TypeInfoJoin, MapsWithoutCommonFacetsGiveALeaf) {
  World w;
  std::vector<FacetKind> a{attr("a")}, ab{attr("a"), attr("b")}, ac{attr("a"), attr("c")};
  TypeInfo x = TypeInfo(w.object()).with_narrow(a, w.int_()).with_narrow(ab, w.int_());
  TypeInfo y = TypeInfo(w.object()).with_narrow(a, w.str()).with_narrow(ac, w.int_());
  TypeInfo j = join_type_infos({x, y}, union_cb, subset, {});
  // a is typed in both branches, giving int | str. Below it one has b and the other c, so no map
  // survives and the node is a Leaf, not a WithRoot with an empty map.
  EXPECT_EQ(*j.facets->get(attr("a")), NarrowedFacet::leaf(union_of({w.int_(), w.str()})));
  // With a common facet below, a node with a root and a map.
  TypeInfo z = TypeInfo(w.object()).with_narrow(a, w.str()).with_narrow(ab, w.str());
  TypeInfo j2 = join_type_infos({x, z}, union_cb, subset, {});
  const NarrowedFacet &n = *j2.facets->get(attr("a"));
  ASSERT_EQ(n.kind(), NarrowedFacet::Kind::WithRoot);
  EXPECT_EQ(*n.facets().get(attr("b")), NarrowedFacet::leaf(union_of({w.int_(), w.str()})));
}

TEST(TypeInfoJoin, FacetLevelNarrowing) {
  World w;
  std::vector<FacetKind> a{attr("a")};
  Type int_or_none = union_of({w.int_(), Type::none()});
  TypeInfo base = TypeInfo(w.object()).with_narrow(a, int_or_none);
  TypeInfo b1 = TypeInfo(w.object()).with_narrow(a, w.int_());
  TypeInfo b2 = TypeInfo(w.object()).with_narrow(a, Type::none());
  // The style holds a plain pointer to `base`, which therefore has to outlive both joins that use
  // it.
  auto narrow = JoinStyle<const TypeInfo *>::narrow_of(&base);
  TypeInfo j = join_type_infos({b1, b2}, union_cb, subset, narrow);
  EXPECT_EQ(j.facets->get(attr("a"))->ty(), int_or_none) << "the base node's type";

  // One branch type not assignable to the base: the flag is clear and the union is built.
  TypeInfo b3 = TypeInfo(w.object()).with_narrow(a, w.str());
  TypeInfo j2 = join_type_infos({b1, b3}, union_cb, subset, narrow);
  EXPECT_EQ(j2.facets->get(attr("a"))->ty(), union_of({w.int_(), w.str()}));

  // Reassignment with an Any base node keeps the base.
  TypeInfo any_base = TypeInfo(w.object()).with_narrow(a, Type::any_explicit());
  TypeInfo b4 = TypeInfo(w.object()).with_narrow(a, Type::any_implicit());
  TypeInfo j3 = join_type_infos({b1, b4}, union_cb, subset,
                                JoinStyle<const TypeInfo *>::reassignment_of(&any_base));
  // The branches hold int and an implicit Any, so an explicit Any can only have come from the base
  // node.
  EXPECT_EQ(j3.facets->get(attr("a"))->ty(), Type::any_explicit());
}

} // namespace
} // namespace torvane
