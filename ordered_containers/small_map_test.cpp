/*
 * Checks an insertion-ordered hash map and the set built on it, which find keys by a plain scan
 * while short and through a hash index once a 17th entry arrives. The typed tests work on integer
 * ids: Ops turns an id into a key and value, calls the container, and hands back the underlying
 * map so that sets can be inspected by the same code. Most checks compare the positions held in
 * the index with iota(n), the full run for n entries, and then look keys up. Tests that count live
 * objects share the global Counted::live and must reset it first.
 */
#include "ordered_containers/small_map.h"

#include "ordered_containers/debug.h"
#include "ordered_containers/small_set.h"
#include "ordered_containers/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace torvane {
namespace {

using testing::CollidingKey;
using testing::Counted;
using testing::index_positions;
using testing::iota;
using testing::TaggedKey;

// Declared without a body, so a container over a key type that has no specialisation fails at link
// time. Different ids must give different keys, since the tests treat an id as the identity of an
// entry.
template <typename K> K make_key(int i);
template <> std::string make_key(int i) { return "key" + std::to_string(i); }
// The multiplier is odd, so distinct ids stay distinct even in wrapping 64-bit arithmetic. Id 2
// gives 2 * 7919 + 3 = 15841.
template <> uint64_t make_key(int i) { return uint64_t(i) * 7919 + 3; }
// Keys 2n and 2n + 1 share a hash.
template <> CollidingKey make_key(int i) { return CollidingKey{i, uint32_t(i / 2)}; }

// The value depends on the id alone, so adding an id a second time writes back an equal value and
// leaves a map's contents as they were.
template <typename V> V make_value(int i);
template <> int make_value(int i) { return i * 10; }
template <> std::string make_value(int i) { return "value" + std::to_string(i); }

// One face for maps and sets, so the behaviour they share is tested once.
template <typename C> struct Ops;
template <typename K, typename V> struct Ops<SmallMap<K, V>> {
  using Key = K;
  // Map insert returns the replaced value, or nothing for a new key. The negation makes add true
  // exactly when the key was absent, which matches the set version.
  static bool add(SmallMap<K, V> &c, int i) {
    return !c.insert(make_key<K>(i), make_value<V>(i)).has_value();
  }
  static bool has(const SmallMap<K, V> &c, int i) { return c.contains_key(make_key<K>(i)); }
  // Uses the removal that closes the gap by moving later entries down one position, so insertion
  // order survives. The result is true when the key was present.
  static bool remove(SmallMap<K, V> &c, int i) {
    return c.shift_remove(make_key<K>(i)).has_value();
  }
  // Drops the value from the callback, so one key predicate serves both maps and sets.
  template <typename F> static void retain(SmallMap<K, V> &c, F keep) {
    c.retain([&](const K &k, V &) { return keep(k); });
  }
  static const SmallMap<K, V> &map(const SmallMap<K, V> &c) { return c; }
  static std::vector<K> keys(const SmallMap<K, V> &c) {
    std::vector<K> out;
    for (const K &k : c.keys()) out.push_back(k);
    return out;
  }
};
template <typename T> struct Ops<SmallSet<T>> {
  using Key = T;
  // Set insert returns true when the value was already there, the reverse of the flag std::set
  // gives, hence the negation.
  static bool add(SmallSet<T> &c, int i) { return !c.insert(make_key<T>(i)); }
  static bool has(const SmallSet<T> &c, int i) { return c.contains(make_key<T>(i)); }
  static bool remove(SmallSet<T> &c, int i) { return c.shift_remove(make_key<T>(i)); }
  template <typename F> static void retain(SmallSet<T> &c, F keep) { c.retain(keep); }
  // A set stores its members as the keys of a map with Empty values. Returning that map lets the
  // shared tests read capacity, stored hashes and index positions of a set too.
  static const SmallMap<T, Empty> &map(const SmallSet<T> &c) { return c.as_map(); }
  static std::vector<T> keys(const SmallSet<T> &c) { return std::vector<T>(c.begin(), c.end()); }
};

template <typename C> class MapLikeTest : public ::testing::Test {
protected:
  using O = Ops<C>;
  using K = typename O::Key;

  // Ids 0 to n - 1 land at positions 0 to n - 1, so in a freshly filled container id and position
  // are the same number. EXPECT is needed here because the ASSERT macros work only in functions
  // returning void.
  static C filled(int n) {
    C c;
    for (int i = 0; i < n; ++i) EXPECT_TRUE(O::add(c, i));
    return c;
  }
  static std::vector<K> keys_of(std::initializer_list<int> ids) {
    std::vector<K> out;
    for (int i : ids) out.push_back(make_key<K>(i));
    return out;
  }
  // The range is half open: keys_range(1, 20) yields 19 keys, ids 1 to 19.
  static std::vector<K> keys_range(int from, int to) {
    std::vector<K> out;
    for (int i = from; i < to; ++i) out.push_back(make_key<K>(i));
    return out;
  }
};

using MapLikeTypes = ::testing::Types<SmallMap<std::string, int>, SmallMap<uint64_t, std::string>,
                                      SmallMap<CollidingKey, int>, SmallSet<std::string>,
                                      SmallSet<uint64_t>, SmallSet<CollidingKey>>;
// Each typed test body is compiled for all six containers, so it may use only what Ops and both
// container kinds offer. The CollidingKey pair sends every shared test through equal hashes as
// well.
TYPED_TEST_SUITE(MapLikeTest, MapLikeTypes);

TYPED_TEST(MapLikeTest, EmptyAllocatesNothing) {
  TypeParam c;
  EXPECT_EQ(TestFixture::O::map(c).capacity(), 0u);
  EXPECT_FALSE(TestFixture::O::map(c).has_index());
  // Lookup and removal must cope with having neither a block nor an index.
  EXPECT_FALSE(TestFixture::O::has(c, 0));
  EXPECT_FALSE(TestFixture::O::remove(c, 0));
  EXPECT_EQ(c.len(), 0u);
}

TYPED_TEST(MapLikeTest, IndexArrivesWithTheSeventeenthEntry) {
  using O = typename TestFixture::O;
  TypeParam c;
  std::vector<size_t> capacities;
  for (int i = 0; i < 17; ++i) {
    // Read before the first add of the round, so a change is recorded with the entry that caused
    // it.
    size_t before = O::map(c).capacity();
    ASSERT_TRUE(O::add(c, i));
    if (O::map(c).capacity() != before) capacities.push_back(O::map(c).capacity());
    EXPECT_EQ(O::map(c).has_index(), i == 16) << i;
    // A present key changes nothing, also at 16 entries.
    EXPECT_FALSE(O::add(c, i));
    EXPECT_EQ(O::map(c).has_index(), i == 16) << i;
  }
  // The block grows at ids 0, 4, 8 and 16. Had the repeated add at 16 entries grown it, the next
  // round would have read 32 as its starting capacity and the last step would be missing from this
  // list.
  EXPECT_EQ(capacities, (std::vector<size_t>{4, 8, 16, 32}));
  EXPECT_EQ(index_positions(O::map(c)), iota(17));
  for (int i = 0; i < 17; ++i) EXPECT_TRUE(O::has(c, i)) << i;
  EXPECT_FALSE(O::has(c, 17));
  EXPECT_EQ(O::keys(c), TestFixture::keys_range(0, 17));

  // The index grows past its first room (28 positions) by re-deriving from stored hashes.
  for (int i = 17; i < 28; ++i) ASSERT_TRUE(O::add(c, i));
  // 28 entries are seven eighths of 32 buckets, the most this table takes before the next insert
  // doubles it to 64.
  EXPECT_EQ(O::map(c).index()->buckets(), 32u);
  ASSERT_TRUE(O::add(c, 28));
  EXPECT_EQ(O::map(c).index()->buckets(), 64u);
  for (int i = 0; i < 29; ++i) EXPECT_TRUE(O::has(c, i)) << i;
  for (int i = 29; i < 200; ++i) ASSERT_TRUE(O::add(c, i));
  EXPECT_EQ(index_positions(O::map(c)), iota(200));
  for (int i = 0; i < 200; ++i) EXPECT_TRUE(O::has(c, i)) << i;
  EXPECT_EQ(O::keys(c), TestFixture::keys_range(0, 200));
}

TYPED_TEST(MapLikeTest, CapacityRequestsBuildTheIndexUpFront) {
  using O = typename TestFixture::O;
  auto sixteen = TypeParam::with_capacity(16);
  EXPECT_EQ(O::map(sixteen).capacity(), 16u);
  EXPECT_FALSE(O::map(sixteen).has_index());

  auto seventeen = TypeParam::with_capacity(17);
  // The requested capacity is taken exactly, not rounded up to the 32 that ordinary growth would
  // reach at 17 entries.
  EXPECT_EQ(O::map(seventeen).capacity(), 17u);
  EXPECT_TRUE(O::map(seventeen).has_index());
  // Kept as a pointer so that the check after filling can tell the same index object from a
  // rebuilt one.
  auto *index = O::map(seventeen).index();
  ASSERT_TRUE(O::add(seventeen, 0));
  EXPECT_TRUE(O::has(seventeen, 0));
  for (int i = 1; i < 17; ++i) ASSERT_TRUE(O::add(seventeen, i));
  // Filled up to the requested room without rebuilding or growing anything.
  EXPECT_EQ(O::map(seventeen).index(), index);
  EXPECT_EQ(O::map(seventeen).capacity(), 17u);
  EXPECT_EQ(index_positions(O::map(seventeen)), iota(17));

  auto zero = TypeParam::with_capacity(0);
  EXPECT_EQ(O::map(zero).capacity(), 0u);

  TypeParam reserved;
  reserved.reserve(10);
  EXPECT_EQ(O::map(reserved).capacity(), 10u);
  EXPECT_FALSE(O::map(reserved).has_index());
  reserved.reserve(20);
  EXPECT_EQ(O::map(reserved).capacity(), 20u);
  EXPECT_TRUE(O::map(reserved).has_index());

  // Reserving on a map that has entries files them into the new index.
  auto some = TestFixture::filled(5);
  // The argument counts additional entries: 5 held plus 12 more makes 17, one past the scan limit,
  // so the index is built now although only five entries exist.
  some.reserve(12);
  EXPECT_TRUE(O::map(some).has_index());
  EXPECT_EQ(index_positions(O::map(some)), iota(5));
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(O::has(some, i));
}

TYPED_TEST(MapLikeTest, RemovalKeepsOrderAndTheIndex) {
  using O = typename TestFixture::O;
  auto c = TestFixture::filled(20);
  // Removing the first entry is the widest shift: all 19 entries left move down by one, and each
  // position stored in the index has to drop with them or lookups would land on a neighbour.
  ASSERT_TRUE(O::remove(c, 0));
  EXPECT_EQ(O::keys(c), TestFixture::keys_range(1, 20));
  EXPECT_EQ(index_positions(O::map(c)), iota(19));
  for (int i = 1; i < 20; ++i) EXPECT_TRUE(O::has(c, i)) << i;
  EXPECT_FALSE(O::has(c, 0));

  // Removing the last entry moves nothing.
  ASSERT_TRUE(O::remove(c, 19));
  EXPECT_EQ(O::keys(c), TestFixture::keys_range(1, 19));
  EXPECT_EQ(index_positions(O::map(c)), iota(18));

  // Absent: nothing changes.
  EXPECT_FALSE(O::remove(c, 0));
  EXPECT_EQ(c.len(), 18u);

  // Down to 16 and fewer: the index stays and still finds everything.
  for (int i : {5, 1, 10, 18, 7}) ASSERT_TRUE(O::remove(c, i));
  EXPECT_EQ(O::keys(c), TestFixture::keys_of({2, 3, 4, 6, 8, 9, 11, 12, 13, 14, 15, 16, 17}));
  // An index, once built, outlives the drop to 13 entries, so has_index() does not mean that more
  // than 16 entries are held.
  EXPECT_TRUE(O::map(c).has_index());
  EXPECT_EQ(index_positions(O::map(c)), iota(13));
  for (int i : {2, 3, 4, 6, 8, 9, 11, 12, 13, 14, 15, 16, 17}) EXPECT_TRUE(O::has(c, i)) << i;

  // Emptied: an empty index remains, and new entries are filed in it.
  for (int i : {2, 3, 4, 6, 8, 9, 11, 12, 13, 14, 15, 16, 17}) ASSERT_TRUE(O::remove(c, i));
  EXPECT_EQ(c.len(), 0u);
  EXPECT_TRUE(O::map(c).has_index());
  ASSERT_TRUE(O::add(c, 40));
  EXPECT_TRUE(O::has(c, 40));
  // The new key takes position 0. Any position left over from the removed entries would show up
  // here beside it.
  EXPECT_EQ(index_positions(O::map(c)), iota(1));
}

TYPED_TEST(MapLikeTest, ChurnThroughTheIndex) {
  using O = typename TestFixture::O;
  auto c = TestFixture::filled(40);
  // Remove and add many times: tombstones must not lose entries or loop forever.
  for (int round = 0; round < 300; ++round) {
    // Each round removes the oldest entry and appends one, so the length stays at 40 while the ids
    // slide upwards: after round 0 the container holds 1 to 40, after round 299 it holds 300 to
    // 339.
    ASSERT_TRUE(O::remove(c, round));
    ASSERT_TRUE(O::add(c, round + 40));
  }
  EXPECT_EQ(c.len(), 40u);
  EXPECT_EQ(O::keys(c), TestFixture::keys_range(300, 340));
  EXPECT_EQ(index_positions(O::map(c)), iota(40));
  for (int i = 300; i < 340; ++i) EXPECT_TRUE(O::has(c, i)) << i;
  // A miss has to probe until it meets an empty slot, so these lookups also need the index to have
  // kept some empty slots through 300 removals.
  for (int i = 0; i < 300; ++i) EXPECT_FALSE(O::has(c, i)) << i;
}

// Growth and tombstone clean-up file the held positions again from the stored hashes: after
// removals at scattered places and many appends, every key must still lead to its position.
TYPED_TEST(MapLikeTest, RebuildsAfterRemovalsLeadEveryKeyToItsPosition) {
  using O = typename TestFixture::O;
  // The ids in removed must be below start and listed once each, because every removal is asserted
  // to succeed.
  struct Case {
    int start;
    std::vector<int> removed;
    int appended;
  };
  const Case cases[] = {
      {17, {}, 200},                                 // growth only, from the first index
      {20, {19}, 1},                                 // the last position, then one append
      {28, {3, 9, 27, 0, 14}, 40},                   // a full table with holes, then growth
      {40, {39, 0, 20, 21, 22, 5, 6, 7, 8, 33}, 12}, // rebuilt at the same size
      {100, {50, 51, 52, 99, 1, 2, 3, 60, 70, 80, 90}, 300},
  };
  for (const Case &cs : cases) {
    auto c = TestFixture::filled(cs.start);
    // Mirrors the container: the index into model is the position expected in the map, and erasing
    // from the vector shifts later ids down just as shift_remove does. For the case {20, {19}, 1}
    // it ends as ids 0 to 18 followed by 1000, which belongs at position 19.
    std::vector<int> model;
    for (int i = 0; i < cs.start; ++i) model.push_back(i);
    for (int r : cs.removed) {
      ASSERT_TRUE(O::remove(c, r)) << cs.start << " removing " << r;
      // The asserted removal above leaves the test if r is absent, so the find here cannot return
      // end(), which would be invalid to erase.
      model.erase(std::find(model.begin(), model.end(), r));
    }
    for (int i = 0; i < cs.appended; ++i) {
      // Appended ids start at 1000 to stay clear of the starting ids, which reach 99 at most. An
      // overlap would make the add report a present key.
      ASSERT_TRUE(O::add(c, 1000 + i));
      model.push_back(1000 + i);
    }
    ASSERT_EQ(c.len(), model.size());
    EXPECT_EQ(index_positions(O::map(c)), iota(static_cast<uint32_t>(model.size()))) << cs.start;
    for (size_t p = 0; p < model.size(); ++p) {
      // The index positions compared above carry no keys, so a complete run could still have two
      // keys swapped. Looking up each key by its own hash ties it to its exact position.
      EXPECT_EQ(O::map(c).get_index_of(make_key<typename TestFixture::K>(model[p])),
                std::optional<size_t>(p))
          << cs.start << " key " << model[p];
    }
    for (int r : cs.removed) EXPECT_FALSE(O::has(c, r)) << cs.start << " removed " << r;
  }
}

TYPED_TEST(MapLikeTest, EqualityIgnoresOrder) {
  using O = typename TestFixture::O;
  // Three entries are compared through the scan and twenty through the index.
  for (int n : {3, 20}) {
    TypeParam forward;
    TypeParam backward;
    for (int i = 0; i < n; ++i) O::add(forward, i);
    for (int i = n - 1; i >= 0; --i) O::add(backward, i);
    EXPECT_TRUE(forward == backward) << n;
    // Containers that compare equal must hash equal, so the hash may not depend on insertion order
    // either.
    EXPECT_EQ(vantor_hash(forward), vantor_hash(backward)) << n;
    O::add(backward, n);
    EXPECT_FALSE(forward == backward) << n;
    // Now the lengths match again and only one key differs: for n = 3, backward holds 0 to 3 while
    // forward holds 0, 1, 2 and 4. Comparing lengths alone would call them equal.
    O::add(forward, n + 1);
    EXPECT_FALSE(forward == backward) << n;
  }
  EXPECT_TRUE(TypeParam() == TypeParam());
}

TYPED_TEST(MapLikeTest, CopiesCarryHashesAndIndex) {
  using O = typename TestFixture::O;
  auto roomy = TypeParam::with_capacity(64);
  for (int i = 0; i < 3; ++i) O::add(roomy, i);
  TypeParam roomy_copy = roomy;
  // A copy is sized to the three entries held, not to the 64 that were reserved in the source.
  EXPECT_EQ(O::map(roomy_copy).capacity(), 3u);
  EXPECT_EQ(O::keys(roomy_copy), TestFixture::keys_range(0, 3));
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(O::map(roomy_copy).hash_at(i), O::map(roomy).hash_at(i));
  }

  auto big = TestFixture::filled(20);
  TypeParam big_copy = big;
  EXPECT_TRUE(O::map(big_copy).has_index());
  // The copy needs an index of its own. With a shared one, the add below would file position 20
  // for the source as well, which has no such entry.
  EXPECT_NE(O::map(big_copy).index(), O::map(big).index());
  EXPECT_EQ(index_positions(O::map(big_copy)), iota(20));
  O::add(big_copy, 20);
  EXPECT_TRUE(O::has(big_copy, 20));
  EXPECT_FALSE(O::has(big, 20));
  EXPECT_EQ(index_positions(O::map(big)), iota(20));
  EXPECT_EQ(index_positions(O::map(big_copy)), iota(21));

  // An emptied map with an index copies as an empty map with an index.
  for (int i = 0; i < 20; ++i) O::remove(big, i);
  TypeParam empty_copy = big;
  EXPECT_EQ(empty_copy.len(), 0u);
  // Index and block are independent here: the copy has no entries and allocates no room for them,
  // yet it still carries an index.
  EXPECT_EQ(O::map(empty_copy).capacity(), 0u);
  EXPECT_TRUE(O::map(empty_copy).has_index());

  // Moves leave the source empty.
  TypeParam moved = std::move(big_copy);
  EXPECT_EQ(moved.len(), 21u);
  // Reads the source after the move, relying on the container's own promise that a moved-from
  // object is empty. Standard library types in general promise only a valid but unspecified state.
  EXPECT_EQ(big_copy.len(), 0u); // NOLINT(bugprone-use-after-move)
  EXPECT_FALSE(O::map(big_copy).has_index());
}

TYPED_TEST(MapLikeTest, RetainCompactsAndRefillsTheIndex) {
  using O = typename TestFixture::O;
  using K = typename TestFixture::K;
  auto keep_ids = [](std::initializer_list<int> ids) {
    std::vector<K> keep;
    for (int i : ids) keep.push_back(make_key<K>(i));
    // The vector is captured by value because the returned predicate outlives this call; a
    // reference to the local would dangle.
    return [keep](const K &k) { return std::find(keep.begin(), keep.end(), k) != keep.end(); };
  };

  auto c = TestFixture::filled(20);
  O::retain(c, keep_ids({0, 4, 8, 12, 16}));
  EXPECT_EQ(O::keys(c), TestFixture::keys_of({0, 4, 8, 12, 16}));
  // Filling to 20 entries grew the block to 32, and dropping 15 of them does not shrink it.
  EXPECT_EQ(O::map(c).capacity(), 32u);
  EXPECT_EQ(index_positions(O::map(c)), iota(5));
  // Kept id 16 has moved from position 16 to 4, so finding it shows that the index was refilled
  // with the new positions.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(O::has(c, i), i % 4 == 0) << i;

  auto all = TestFixture::filled(20);
  auto *index = O::map(all).index();
  O::retain(all, [](const K &) { return true; });
  // When nothing is dropped, the index object stays in place.
  EXPECT_EQ(O::map(all).index(), index);
  EXPECT_EQ(index_positions(O::map(all)), iota(20));

  auto none = TestFixture::filled(20);
  O::retain(none, [](const K &) { return false; });
  EXPECT_EQ(none.len(), 0u);
  // Rejecting every entry empties the index but does not free it, as with removing the entries one
  // by one.
  EXPECT_TRUE(O::map(none).has_index());
  EXPECT_TRUE(index_positions(O::map(none)).empty());

  auto small = TestFixture::filled(10);
  O::retain(small, keep_ids({1, 2}));
  // Ten entries never reached the scan limit, so compacting them must not create an index.
  EXPECT_FALSE(O::map(small).has_index());
  EXPECT_EQ(O::keys(small), TestFixture::keys_of({1, 2}));
}

// --- Map-only behaviour ------------------------------------------------------------------------

TEST(SmallMap, RepeatedKeyKeepsFirstPositionAndKeyObjectWithLastValue) {
  SmallMap<TaggedKey, int> map;
  EXPECT_FALSE(map.insert(TaggedKey{"a", 1}, 1).has_value());
  EXPECT_FALSE(map.insert(TaggedKey{"b", 2}, 2).has_value());
  EXPECT_EQ(map.capacity(), 4u);
  // The tag takes no part in equality, so this finds the key stored with tag 1. The old value 1
  // comes back and 3 takes its place, while the key object with tag 3 is discarded.
  std::optional<int> old = map.insert(TaggedKey{"a", 3}, 3);
  EXPECT_EQ(old, 1);
  EXPECT_EQ(map.len(), 2u);
  EXPECT_EQ(map.key_at(0).name, "a");
  EXPECT_EQ(map.key_at(0).tag, 1);
  EXPECT_EQ(map.value_at_index(0), 3);
  EXPECT_EQ(*map.get(std::string_view("a")), 3);

  // The same through from_iter, with the dropped objects really destroyed.
  Counted::live = 0;
  {
    std::vector<std::pair<std::string, Counted>> pairs;
    pairs.emplace_back("a", Counted(1));
    pairs.emplace_back("b", Counted(2));
    pairs.emplace_back("a", Counted(3));
    auto built = SmallMap<std::string, Counted>::from_iter(std::move(pairs));
    EXPECT_EQ(built.len(), 2u);
    // Room is taken for the three announced pairs, although the repeated "a" leaves only two
    // entries.
    EXPECT_EQ(built.capacity(), 3u);
    EXPECT_EQ(built.key_at(0), "a");
    EXPECT_EQ(built.get("a")->value, 3);
    EXPECT_EQ(built.get("b")->value, 2);
    // Destroys whatever elements the moved-from vector may still hold, so that the count below
    // covers just the two values inside the map.
    pairs.clear();
    EXPECT_EQ(Counted::live, 2);
  }
  EXPECT_EQ(Counted::live, 0);
}

TEST(SmallMap, PathKeysEqualByComponentsKeepTheStoredSpelling) {
  SmallMap<std::filesystem::path, int> map;
  EXPECT_FALSE(map.insert(std::filesystem::path("src/pkg/mod.py"), 1).has_value());
  EXPECT_FALSE(map.insert(std::filesystem::path("src/other.py"), 2).has_value());
  // Path equality compares components, so the doubled separator makes no difference. The hash has
  // to follow the same rule, or this insert would append a third entry instead of replacing the
  // first.
  std::optional<int> old = map.insert(std::filesystem::path("src//pkg/mod.py"), 3);
  EXPECT_EQ(old, 1);
  EXPECT_EQ(map.len(), 2u);
  // native() gives the text as stored, which shows that the key object of the first insert was
  // kept.
  EXPECT_EQ(map.key_at(0).native(), "src/pkg/mod.py");
  EXPECT_EQ(map.value_at_index(0), 3);
  EXPECT_EQ(*map.get(std::filesystem::path("src/pkg//mod.py")), 3);
}

TEST(SmallMap, FromIterSizesOnceFromTheAnnouncedLength) {
  std::vector<std::pair<int, int>> same(20, {7, 0});
  for (int i = 0; i < 20; ++i) same[i].second = i;
  auto one = SmallMap<int, int>::from_iter(same);
  EXPECT_EQ(one.len(), 1u);
  EXPECT_EQ(*one.get(7), 19);
  // The index is decided by the announced 20 pairs and not by the number of distinct keys, so a
  // map with one entry has one.
  EXPECT_TRUE(one.has_index());

  auto empty = SmallMap<int, int>::from_iter(std::vector<std::pair<int, int>>{});
  EXPECT_EQ(empty.capacity(), 0u);
  EXPECT_FALSE(empty.has_index());

  // A sequence without a known length: nothing up front, the index at the 17th key.
  struct Unsized {
    // There is no size() member, so the sequence does not announce its length the way a vector
    // does.
    std::vector<std::pair<int, int>> items;
    auto begin() const { return items.begin(); }
    auto end() const { return items.end(); }
  };
  Unsized filtered;
  for (int i = 0; i < 17; ++i) filtered.items.push_back({i, i});
  auto grown = SmallMap<int, int>::from_iter(filtered);
  // The block doubled through 4, 8, 16 and 32. A length worked out by subtracting the iterators
  // would have given 17.
  EXPECT_EQ(grown.capacity(), 32u);
  EXPECT_TRUE(grown.has_index());
  EXPECT_EQ(index_positions(grown), iota(17));
}

TEST(SmallMap, ExtendReplacesInPlaceAndAppendsTheRest) {
  SmallMap<TaggedKey, int> target;
  target.insert(TaggedKey{"x", 1}, 1);
  target.insert(TaggedKey{"y", 1}, 2);
  SmallMap<TaggedKey, int> source;
  source.insert(TaggedKey{"z", 2}, 30);
  source.insert(TaggedKey{"x", 2}, 10);
  source.insert(TaggedKey{"w", 2}, 40);
  // Source entries are taken in their own order: z is appended, x replaces the value at position 0
  // but keeps the target's key with tag 1, and w is appended last.
  target.extend(std::move(source));
  // Collected before the loop below adds one to every value, which is why this list expects w at
  // 40 while the later lookup gives 41.
  std::vector<std::pair<std::string, int>> got;
  for (const auto &[key, value] : target) {
    got.emplace_back(key.name + std::to_string(key.tag), value);
  }
  // Values can be changed in place through iteration.
  for (auto &[key, value] : target) value += 1;
  EXPECT_EQ(*target.get(std::string_view("w")), 41);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, int>>{
                     {"x1", 10}, {"y1", 2}, {"z2", 30}, {"w2", 40}}));

  // A sequence that repeats a key: the last value at the first position.
  SmallMap<std::string, int> m;
  m.extend(std::vector<std::pair<std::string, int>>{{"a", 1}, {"b", 2}, {"a", 3}});
  EXPECT_EQ(m.key_at(0), "a");
  EXPECT_EQ(*m.get("a"), 3);
}

TEST(SmallMap, LookupForms) {
  SmallMap<std::string, int> m{{"alpha", 1}, {"beta", 2}};
  EXPECT_EQ(*m.get(std::string_view("beta")), 2);
  EXPECT_EQ(*m.get("alpha"), 1);
  EXPECT_EQ(m.get("gamma"), nullptr);
  Hashed<std::string_view> key(std::string_view("beta"));
  // Searching with a view finds an owned string only if both types hash the same text to the same
  // number.
  EXPECT_EQ(key.hash(), vantor_hash(std::string("beta")));
  EXPECT_EQ(*m.get_hashed(key), 2);
  EXPECT_EQ(m.get_index_of_hashed(key), 1u);
  EXPECT_TRUE(m.contains_key_hashed(key));
  *m.get_mut_hashed(key) = 5;
  EXPECT_EQ(*m.get("beta"), 5);
  EXPECT_EQ(m.get_index_of("alpha"), 0u);
  EXPECT_EQ(m.get_index(1)->key, "beta");
  // A position past the end gives null here, whereas key_at with such a position ends the process.
  EXPECT_EQ(m.get_index(2), nullptr);
  // Iterators walk positions with random access.
  EXPECT_EQ(m.begin()[1].key, "beta");
  EXPECT_EQ(m.end() - m.begin(), 2);
  EXPECT_EQ((m.end() - 1)->value, 5);
  EXPECT_EQ(*(m.keys().begin() + 1), "beta");

  // The raw search finds the first passing key among those with the hash.
  auto at = m.get_index_of_hashed_raw(vantor_hash(std::string("beta")),
                                      [](const std::string &k) { return k == "beta"; });
  EXPECT_EQ(at, 1u);
}

TEST(SmallMap, CollidingKeysAreToldApartByEquality) {
  // Three keys stay with the scan and 25 go through the index. In both, the hash cannot separate
  // the keys.
  for (int n : {3, 25}) {
    SmallMap<CollidingKey, int> m;
    // Every key has the same hash.
    for (int i = 0; i < n; ++i) m.insert(CollidingKey{i, 99}, i);
    EXPECT_EQ(m.has_index(), n > 16);
    for (int i = 0; i < n; ++i) EXPECT_EQ(*m.get(CollidingKey{i, 99}), i) << i;
    // Inserting one again replaces the right value.
    EXPECT_EQ(m.insert(CollidingKey{n - 1, 99}, -1), n - 1);
    EXPECT_EQ(*m.get(CollidingKey{n - 1, 99}), -1);
    EXPECT_EQ(*m.get(CollidingKey{0, 99}), 0);
    EXPECT_EQ(m.len(), size_t(n));
  }
}

TEST(SmallMap, EntriesSearchOnce) {
  SmallMap<TaggedKey, std::vector<int>> m;
  // Counts how often the factory runs; an occupied entry must not call it.
  int calls = 0;
  auto make = [&] {
    ++calls;
    return std::vector<int>{1};
  };
  // The call returns a reference to the value inside the map, so the push changes the stored
  // vector. It becomes {1, 2} here and {1, 2, 3} after the second entry, whose factory is not run.
  m.entry(TaggedKey{"a", 1}).or_insert_entry_with(make).push_back(2);
  EXPECT_EQ(calls, 1);
  auto e = m.entry(TaggedKey{"a", 2});
  EXPECT_TRUE(e.is_occupied());
  e.or_insert_entry_with(make).push_back(3);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(m.key_at(0).tag, 1);
  EXPECT_EQ(*m.get(std::string_view("a")), (std::vector<int>{1, 2, 3}));
  // The entry is occupied, so the default {9} is dropped and the stored vector comes back.
  EXPECT_EQ(m.entry(TaggedKey{"a", 3}).or_insert({9}), (std::vector<int>{1, 2, 3}));

  auto vacant = m.entry(TaggedKey{"b", 1});
  EXPECT_TRUE(vacant.is_vacant());
  EXPECT_EQ(vacant.key().name, "b");
  vacant.insert({7});
  EXPECT_EQ(m.key_at(1).name, "b");

  // The 17th key through a vacant entry builds the index.
  SmallMap<int, int> counts;
  // The returned reference must point at the value's final place, because at i == 16 the same call
  // grows the block and builds the index before the increment is applied. Every count ends at 1.
  for (int i = 0; i < 17; ++i) ++counts.entry(i).or_insert(0);
  EXPECT_TRUE(counts.has_index());
  EXPECT_EQ(index_positions(counts), iota(17));
  ++counts.entry(3).or_insert(0);
  EXPECT_EQ(*counts.get(3), 2);
}

// A find-or-insert files a new key in the slot its search ended at. After removals that slot
// may be a tombstone or an empty slot past earlier tombstones; either way every key must lead
// to its position, a present key must keep its value, and growth must go on as usual.
TEST(SmallMap, FindOrInsertKeepsPresentValuesAndFilesNewKeysWhereSearchesFindThem) {
  struct Case {
    int start;
    std::vector<int> removed;
    int added;
  };
  // 56 entries fill 64 buckets to the same seven eighths as 28 in 32, so the last two cases begin
  // with no spare room and their removals decide where new keys can go.
  const Case cases[] = {
      {3, {}, 20},                              // the scan, then the 17th key builds the index
      {16, {}, 1},                              // the index arrives through find-or-insert
      {17, {}, 300},                            // growth from the first index
      {56, {0, 1, 2, 3, 4, 5, 6, 7}, 8},        // a table at its load limit, holes, refilled
      {56, {55, 0, 20, 21, 22, 5, 33, 40}, 90}, // holes, then growth
  };
  for (const Case &cs : cases) {
    // Pairs of keys share a hash, so tags and slots of one hash repeat.
    SmallMap<CollidingKey, int> m;
    // Ids double as values in this test, so model[p] is both the key id and the value expected at
    // position p.
    std::vector<int> model;
    for (int i = 0; i < cs.start; ++i) {
      InsertPosition at =
          m.find_or_insert_hashed(Hashed<CollidingKey>(make_key<CollidingKey>(i)), i);
      ASSERT_TRUE(at.inserted);
      ASSERT_EQ(at.position, size_t(i));
      model.push_back(i);
    }
    for (int r : cs.removed) {
      ASSERT_TRUE(m.shift_remove(make_key<CollidingKey>(r)).has_value());
      model.erase(std::find(model.begin(), model.end(), r));
    }
    for (int i = 0; i < cs.added; ++i) {
      // Neighbouring ids such as 1000 and 1001 share a hash with each other, but with none of the
      // starting ids.
      const int id = 1000 + i;
      InsertPosition at =
          m.find_or_insert_hashed(Hashed<CollidingKey>(make_key<CollidingKey>(id)), id);
      ASSERT_TRUE(at.inserted) << cs.start << " adding " << id;
      ASSERT_EQ(at.position, model.size());
      model.push_back(id);
      // Every key present keeps its value and position.
      const int again = model[model.size() / 2];
      at = m.find_or_insert_hashed(Hashed<CollidingKey>(make_key<CollidingKey>(again)), -1);
      ASSERT_FALSE(at.inserted);
      ASSERT_EQ(at.position, model.size() / 2);
      ASSERT_EQ(m.value_at_index(at.position), again);
    }
    ASSERT_EQ(m.len(), model.size());
    // Every case ends above the scan limit; the smallest is the second, with 16 + 1 = 17 entries.
    EXPECT_TRUE(m.has_index());
    EXPECT_EQ(index_positions(m), iota(static_cast<uint32_t>(model.size()))) << cs.start;
    for (size_t p = 0; p < model.size(); ++p) {
      EXPECT_EQ(m.get_index_of(make_key<CollidingKey>(model[p])), std::optional<size_t>(p))
          << cs.start << " key " << model[p];
      EXPECT_EQ(m.value_at_index(p), model[p]);
    }
    for (int r : cs.removed) {
      EXPECT_FALSE(m.contains_key(make_key<CollidingKey>(r))) << cs.start << " removed " << r;
    }
  }

  // A set answers the same way.
  SmallSet<std::string> s;
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(s.find_or_insert_hashed(Hashed<std::string>(make_key<std::string>(i))).position,
              size_t(i));
  }
  InsertPosition at = s.find_or_insert_hashed(Hashed<std::string>(make_key<std::string>(7)));
  EXPECT_FALSE(at.inserted);
  EXPECT_EQ(at.position, 7u);
  EXPECT_EQ(s.len(), 20u);
}

TEST(SmallMap, RemovedAndReplacedValuesAreDestroyed) {
  Counted::live = 0;
  {
    SmallMap<int, Counted> m;
    for (int i = 0; i < 20; ++i) m.insert(i, Counted(i));
    EXPECT_EQ(Counted::live, 20);
    // The replaced value lives in the returned optional, a temporary that is gone by the next
    // statement. One object in and one out leaves the count at 20.
    EXPECT_EQ(m.insert(3, Counted(30))->value, 3);
    EXPECT_EQ(Counted::live, 20);
    EXPECT_EQ(m.shift_remove(0)->value, 0);
    EXPECT_EQ(Counted::live, 19);
    m.retain([](int k, Counted &) { return k % 2 == 0; });
    // Keys 1 to 19 remained before the retain, and the even ones among them are 2 to 18, nine in
    // all.
    EXPECT_EQ(Counted::live, 9);
    auto it = std::move(m).into_iter();
    EXPECT_EQ(it.next()->second.value, 2);
    // The iterator leaves scope with eight entries unread, and has to destroy them itself for the
    // final count to reach zero.
    EXPECT_EQ(it.len(), 8u);
  }
  EXPECT_EQ(Counted::live, 0);
}

// A cleared map destroys its values, keeps its block and behaves as a fresh one when
// refilled: short again, and past the scan limit (where the index is rebuilt).
TEST(SmallMap, ClearKeepsStorageAndRefillsLikeAFreshMap) {
  // The sizes sit on both sides of the scan limit, so each mix of indexed and unindexed, before
  // and after, is covered.
  for (int before : {0, 5, 16, 17, 40}) {
    for (int after : {0, 3, 16, 17, 40}) {
      SCOPED_TRACE(std::to_string(before) + " then " + std::to_string(after));
      Counted::live = 0;
      SmallMap<int, Counted> m;
      for (int i = 0; i < before; ++i) m.insert(i, Counted(i));
      const size_t capacity = m.capacity();
      m.clear();
      EXPECT_EQ(Counted::live, 0);
      EXPECT_TRUE(m.is_empty());
      // Clearing drops the index, unlike removing the entries one by one, which leaves an empty
      // one behind.
      EXPECT_FALSE(m.has_index());
      EXPECT_EQ(m.capacity(), capacity);
      EXPECT_EQ(m.get(0), nullptr);
      // Keys from 100 up cannot match any old key, so finding key 0 afterwards would mean that an
      // old entry survived.
      for (int i = 0; i < after; ++i) m.insert(100 + i, Counted(i));
      EXPECT_EQ(m.len(), size_t(after));
      // Going from 40 to 17, the kept block has room to spare and nothing grows at the 17th
      // insert. The index must still be built then, so its creation cannot hang on block growth
      // alone.
      EXPECT_EQ(m.has_index(), after > 16);
      for (int i = 0; i < after; ++i) {
        ASSERT_NE(m.get(100 + i), nullptr);
        EXPECT_EQ(m.get(100 + i)->value, i);
        EXPECT_EQ(m.key_at(i), 100 + i);
      }
      EXPECT_EQ(m.get(0), nullptr);
      SmallSet<int> s;
      for (int i = 0; i < before; ++i) s.insert(i);
      s.clear();
      EXPECT_TRUE(s.is_empty());
      for (int i = 0; i < after; ++i) EXPECT_FALSE(s.insert(i));
      EXPECT_EQ(s.len(), size_t(after));
    }
  }
  EXPECT_EQ(Counted::live, 0);
}

TEST(SmallMap, ConsumingIteration) {
  SmallMap<std::string, int> m;
  for (int i = 0; i < 20; ++i) m.insert("k" + std::to_string(i), i);
  // Taken before m is consumed, since the second half needs the same entries again.
  SmallMap<std::string, int> copy = m;

  std::vector<int> values;
  for (auto &[key, value] : std::move(m).into_iter()) values.push_back(value);
  EXPECT_EQ(values.size(), 20u);
  EXPECT_EQ(values.front(), 0);
  EXPECT_EQ(values.back(), 19);

  // Hashed keys move to another map without re-hashing.
  auto it = std::move(copy).into_iter();
  SmallMap<std::string, int> other;
  while (auto entry = it.next_hashed()) {
    EXPECT_EQ(entry->first.hash(), vantor_hash(entry->first.key()));
    // Passes the key together with its stored hash, so the receiving map can file it without
    // computing the hash again.
    other.insert_hashed(std::move(entry->first), entry->second);
  }
  EXPECT_EQ(other.len(), 20u);
  EXPECT_EQ(*other.get("k7"), 7);
}

TEST(SmallMap, OrderingAndHash) {
  SmallMap<int, int> a{{1, 2}};
  SmallMap<int, int> b{{0, 9}, {5, 5}};
  EXPECT_TRUE(a < b); // fewer entries first
  SmallMap<int, int> c{{1, 3}};
  EXPECT_TRUE(a < c); // then values
  SmallMap<int, int> d{{0, 9}, {6, 0}};
  // Both have two entries and share 0: 9, so key 5 against 6 decides, even though the values 5 and
  // 0 point the other way.
  EXPECT_TRUE(b < d);
  SmallMap<int, int> e{{5, 5}, {0, 9}};
  EXPECT_TRUE(b == e);
  EXPECT_EQ(vantor_hash(b), vantor_hash(e));
  // Holds for these particular contents; unequal maps are in general free to share a hash.
  EXPECT_NE(vantor_hash(b), vantor_hash(d));
}

TEST(SmallMap, MapOfEmptyReportsPresence) {
  SmallMap<std::string, Empty> m;
  EXPECT_FALSE(m.insert("x", Empty{}).has_value());
  // Empty carries no information, so presence shows only in whether the returned optional is
  // filled.
  EXPECT_TRUE(m.insert("x", Empty{}).has_value());
  EXPECT_EQ(m.len(), 1u);
}

TEST(SmallMap, SizeIsFourWords) {
  static_assert(sizeof(SmallMap<std::string, int>) == 4 * sizeof(void *));
  static_assert(sizeof(SmallSet<int>) == 4 * sizeof(void *));
  // An ordinary member of an empty type takes at least one byte, which alignment would round up to
  // a bucket of 8. Staying at 4 means that a set pays nothing for its values.
  static_assert(sizeof(Bucket<uint32_t, Empty>) == 4);
}

TEST(SmallMapDeath, OutOfRangePositionIsFatal) {
  SmallMap<int, int> m{{1, 1}};
  // The statement runs in a child process, and the text is a pattern matched against what that
  // process writes to standard error.
  EXPECT_DEATH((void)m.key_at(5), "assertion failed: index < self.len");
  // The index path alone needs an index.
  EXPECT_DEATH((void)m.get_index_of_hashed_raw_with_index(vantor_hash(1), [](int) { return true; }),
               "internal error: index search in a map without an index");
}

TEST(SmallMap, IndexSearchOffersEveryCandidateOfAHash) {
  // Keys 2n and 2n + 1 share a hash; the index proposes both and the predicate decides.
  SmallMap<CollidingKey, int> m;
  for (int i = 0; i < 30; ++i) m.insert(make_key<CollidingKey>(i), i);
  // Asserted, because the index-only search below ends the process when there is no index.
  ASSERT_TRUE(m.has_index());
  for (int i = 0; i < 30; ++i) {
    CollidingKey key = make_key<CollidingKey>(i);
    // For id 7 the search is also offered id 6, which has the same hash; the predicate turns it
    // down and the search must go on to position 7.
    auto by_index = m.get_index_of_hashed_raw_with_index(
        vantor_hash(key), [&](const CollidingKey &k) { return k == key; });
    EXPECT_EQ(by_index, size_t(i)) << i;
    EXPECT_EQ(m.get_index_of_hashed_raw(vantor_hash(key),
                                        [&](const CollidingKey &k) { return k == key; }),
              size_t(i));
  }
  // Id 40 hashes from 20, while the stored ids 0 to 29 use 0 to 14. The predicate accepts
  // anything, so an empty result shows that keys with a different hash are not offered to it at
  // all.
  EXPECT_EQ(m.get_index_of_hashed_raw_with_index(vantor_hash(make_key<CollidingKey>(40)),
                                                 [](const CollidingKey &) { return true; }),
            std::nullopt);
}

TEST(SmallMap, Renderings) {
  SmallMap<std::string, bool> empty;
  EXPECT_EQ(debug_string(empty), "{}");
  // The multi-line form has no lines to break for an empty map, so it stays on one line, also when
  // nested as "none" below.
  EXPECT_EQ(debug_string(empty, true), "{}");
  SmallMap<std::string, bool> one{{"x", true}};
  EXPECT_EQ(debug_string(one), R"({"x": true})");
  EXPECT_EQ(debug_string(one, true), "{\n    \"x\": true,\n}");
  SmallMap<int, int> ints{{1, 2}, {3, 4}};
  EXPECT_EQ(fmt::format("{}", debug(ints)), "{1: 2, 3: 4}");
  // The # flag selects the multi-line form, which puts a comma after the last entry too.
  EXPECT_EQ(fmt::format("{:#}", debug(ints)), "{\n    1: 2,\n    3: 4,\n}");

  // Nested maps indent every line of the inner rendering.
  SmallMap<std::string, SmallMap<std::string, std::vector<int>>> nested;
  nested.insert("outer", {{"inner", {1, 2}}});
  nested.insert("none", {});
  EXPECT_EQ(debug_string(nested), R"({"outer": {"inner": [1, 2]}, "none": {}})");
  EXPECT_EQ(debug_string(nested, true), "{\n"
                                        "    \"outer\": {\n"
                                        "        \"inner\": [\n"
                                        "            1,\n"
                                        "            2,\n"
                                        "        ],\n"
                                        "    },\n"
                                        "    \"none\": {},\n"
                                        "}");
}

} // namespace
} // namespace torvane
