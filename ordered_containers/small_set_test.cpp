/*
 * Runs the sets on small literal inputs and reads most results back as vectors in stored order, so
 * those expectations check position as well as membership. The cases begin with the hash-based
 * set: duplicates, bulk extension, lazy difference, consumption and debug text. The
 * order-sensitive wrappers follow, and last comes the never-empty set with its switch from one
 * inline member to a full set. Each test builds its own values, but statements within a test often
 * depend on the mutations before them.
 */
#include "ordered_containers/small_set.h"

#include "ordered_containers/debug.h"
#include "ordered_containers/ordered.h"
#include "ordered_containers/small_set1.h"
#include "ordered_containers/test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace torvane {
namespace {

using testing::index_positions;
using testing::iota;
using testing::TaggedKey;

using testing::members;
using Strings = std::vector<std::string>;

TEST(SmallSet, FirstOccurrenceStays) {
  auto s = SmallSet<std::string>::from_iter(Strings{"b", "a", "b", "c"});
  EXPECT_EQ(members(s), (Strings{"b", "a", "c"}));

  // The two keys compare equal although their tags differ, so the tag shows which object was kept:
  // reading 1 afterwards proves the second was dropped.
  SmallSet<TaggedKey> tagged;
  EXPECT_FALSE(tagged.insert(TaggedKey{"x", 1}));
  EXPECT_TRUE(tagged.insert(TaggedKey{"x", 2})); // already present
  EXPECT_EQ(tagged.len(), 1u);
  EXPECT_EQ(tagged[0].tag, 1);
  EXPECT_TRUE(tagged.contains(std::string_view("x")));
}

TEST(SmallSet, ExtendAppendsNewMembersInOrder) {
  SmallSet<std::string> s{"a", "b"};
  s.extend(Strings{"c", "a", "d"});
  EXPECT_EQ(members(s), (Strings{"a", "b", "c", "d"}));

  SmallSet<std::string> other{"e", "b", "f"};
  // The move selects the overload that takes a whole set. "b" is already stored, so only "e" and
  // "f" are appended, at positions 4 and 5.
  s.extend(std::move(other));
  EXPECT_EQ(members(s), (Strings{"a", "b", "c", "d", "e", "f"}));
  EXPECT_EQ(other.len(), 0u); // NOLINT(bugprone-use-after-move): taken whole
  EXPECT_EQ(other.capacity(), 0u);

  // Extending past 16 members builds the index on the way.
  SmallSet<int> ints;
  std::vector<int> many;
  // Yields 0 to 19, then 0 to 9 again: 30 insertions leave 20 members, enough to pass the 16-entry
  // scan limit.
  for (int i = 0; i < 30; ++i) many.push_back(i % 20);
  ints.extend(many);
  EXPECT_EQ(ints.len(), 20u);
  EXPECT_TRUE(ints.has_index());
  EXPECT_EQ(index_positions(ints.as_map()), iota(20));
}

TEST(SmallSet, Difference) {
  SmallSet<std::string> a{"w", "x", "y", "z"};
  SmallSet<std::string> b{"y", "w", "q"};
  auto diff = a.difference(b);
  // The hint is only a lower bound: "q" is not in `a` but is still subtracted, so two members
  // follow where the hint says 1.
  EXPECT_EQ(diff.size_hint(), 1u); // 4 to visit minus 3
  EXPECT_EQ(*diff.next(), "x");
  EXPECT_EQ(*diff.next(), "z");
  EXPECT_EQ(diff.next(), nullptr);
  EXPECT_EQ(diff.next(), nullptr);

  EXPECT_EQ(a.difference(a).next(), nullptr);
  SmallSet<std::string> none;
  // Iterators from two separate temporaries can be paired because equality compares positions
  // alone, here 0 and 4.
  EXPECT_EQ(Strings(a.difference(none).begin(), a.difference(none).end()),
            (Strings{"w", "x", "y", "z"}));

  // Against a set with an index, and collected into a new set sized from the hint.
  SmallSet<int> big;
  for (int i = 0; i < 40; i += 2) big.insert(i);
  SmallSet<int> some;
  for (int i = 0; i < 10; ++i) some.insert(i);
  auto odd = SmallSet<int>::from_iter(some.difference(big));
  EXPECT_EQ(members(odd), (std::vector<int>{1, 3, 5, 7, 9}));
  // With 10 members to visit against 20 in `big`, the hint is clamped to 0; a plain unsigned
  // subtraction would wrap.
  EXPECT_EQ(some.difference(big).size_hint(), 0u);
}

TEST(SmallSet, ConsumingIteration) {
  SmallSet<std::string> s{"p", "q"};
  auto it = std::move(s).into_iter();
  EXPECT_EQ(it.next_key(), "p");
  EXPECT_EQ(it.next_key(), "q");
  EXPECT_EQ(it.next_key(), std::nullopt);
}

TEST(SmallSet, Renderings) {
  EXPECT_EQ(debug_string(SmallSet<int>()), "{}");
  EXPECT_EQ(debug_string(SmallSet<int>(), true), "{}");
  SmallSet<std::string> xy{"x", "y"};
  EXPECT_EQ(debug_string(xy), R"({"x", "y"})");
  EXPECT_EQ(debug_string(xy, true), "{\n    \"x\",\n    \"y\",\n}");
  SmallSet<std::string> escaped{"a\"b", "c\\d\n"};
  EXPECT_EQ(debug_string(escaped), R"({"a\"b", "c\\d\n"})");
}

TEST(OrderedSet, ComparesAsASequence) {
  auto ab = OrderedSet<std::string>::from_iter(Strings{"a", "b"});
  auto ba = OrderedSet<std::string>::from_iter(Strings{"b", "a"});
  auto a = OrderedSet<std::string>::from_iter(Strings{"a"});
  EXPECT_FALSE(ab == ba);
  EXPECT_TRUE(ab.as_set() == ba.as_set());
  EXPECT_TRUE(ab < ba);
  EXPECT_TRUE(a < ab); // a proper prefix first
  EXPECT_NE(vantor_hash(ab), vantor_hash(ba));
  EXPECT_EQ(debug_string(ab), R"(OrderedSet({"a", "b"}))");
  EXPECT_EQ(debug_string(ab, true),
            "OrderedSet(\n    {\n        \"a\",\n        \"b\",\n    },\n)");

  auto m1 = OrderedMap<std::string, int>::from_iter(
      std::vector<std::pair<std::string, int>>{{"x", 1}, {"y", 2}});
  auto m2 = OrderedMap<std::string, int>::from_iter(
      std::vector<std::pair<std::string, int>>{{"y", 2}, {"x", 1}});
  EXPECT_FALSE(m1 == m2);
  // The first entries decide: "x" sorts before "y".
  EXPECT_TRUE(m1 < m2);
  EXPECT_EQ(*m1.get("y"), 2);
  EXPECT_EQ(debug_string(m1), R"(OrderedMap({"x": 1, "y": 2}))");
}

TEST(SmallSet1, OneThenSet) {
  SmallSet1<std::string> s(std::string("linux"));
  EXPECT_TRUE(s.contains("linux"));
  EXPECT_FALSE(s.contains("lin"));
  EXPECT_EQ(debug_string(s), R"(SmallSet1(One("linux")))");
  // The result has the opposite sense to `SmallSet::insert`: false means an equal member was
  // already there.
  EXPECT_FALSE(s.insert("linux"));
  EXPECT_TRUE(s.is_one());
  // A second distinct member triggers the switch to a set, with "linux" moved in first to keep its
  // position.
  EXPECT_TRUE(s.insert("darwin"));
  EXPECT_FALSE(s.is_one());
  EXPECT_TRUE(s.insert("win32"));
  EXPECT_FALSE(s.insert("darwin"));
  EXPECT_EQ(s.len(), 3u);
  EXPECT_EQ(Strings(s.begin(), s.end()), (Strings{"linux", "darwin", "win32"}));
  EXPECT_TRUE(s.contains(std::string_view("win32")));
  EXPECT_EQ(debug_string(s), R"(SmallSet1(Set({"linux", "darwin", "win32"})))");
  SmallSet1<std::string> copy = s;
  EXPECT_TRUE(copy == s);
  EXPECT_EQ(vantor_hash(copy), vantor_hash(s));
  // The kinds differ, set against single member, so the variants are unequal before any content is
  // compared.
  EXPECT_FALSE(copy == SmallSet1<std::string>(std::string("linux")));
}

} // namespace
} // namespace torvane
