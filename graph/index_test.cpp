#include "graph/index.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace torvane {
namespace {

struct Key {
  static constexpr std::string_view kQualifiedName = "torvane::binding::binding::Key";
  std::string name;
  friend bool operator==(const Key &, const Key &) = default;
  void hash_into(VantorHasher &h) const { h.write_str(name); }
};

// A record key shaped like the binding keys: a kind and a text range, copied as bytes.
struct RangeKey {
  uint32_t kind;
  uint32_t start;
  uint64_t end;
  friend bool operator==(const RangeKey &, const RangeKey &) = default;
  void hash_into(VantorHasher &h) const {
    h.write_u32(kind);
    h.write_u32(start);
    h.write_u64(end);
  }
};
static_assert(std::is_trivially_copyable_v<RangeKey>);

TEST(Index, NumbersInInsertionOrderFromOne) {
  Index<std::string> index;
  EXPECT_EQ(index.insert("a").idx(), 1u);
  EXPECT_EQ(index.insert("b").idx(), 2u);
  EXPECT_EQ(index.insert("a").idx(), 1u);
  EXPECT_EQ(index.len(), 2u);
  EXPECT_EQ(index.key_to_idx(std::string("b"))->idx(), 2u);
  EXPECT_FALSE(index.key_to_idx(std::string("c")));
  EXPECT_EQ(index.key_to_idx_hashed(Hashed<std::string>("a"))->idx(), 1u);
  EXPECT_EQ(index.idx_to_key(Idx<std::string>::new_(2)), "b");
  EXPECT_DEATH(index.idx_to_key(Idx<std::string>::new_(3)),
               "called `Option::unwrap\\(\\)` on a `None` value");
}

TEST(Index, SameNumbersThroughTheHashIndex) {
  Index<std::string> index;
  for (int i = 0; i < 40; ++i) EXPECT_EQ(index.insert(std::to_string(i)).idx(), i + 1u);
  EXPECT_TRUE(index.has_hash_index());
  EXPECT_FALSE(index.frozen());
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(index.key_to_idx(std::to_string(i))->idx(), i + 1u);
    EXPECT_EQ(index.insert(std::to_string(i)).idx(), i + 1u);
  }
}

// A finished table keeps every number and answer, however it is stored: sizes around the scan
// limit, the growth steps of the slot table and beyond, looked up by the key, by a borrowed
// form of it and with its hash given; then a new key thaws it and numbering goes on.
//
// A set whose hash index grew with its keys hands its slots over to the frozen table; one
// reserved for more keys than came has more slots, and its keys are filed again.
TEST(Index, FrozenTablesKeepTheirNumbers) {
  for (int n : {3, 16, 17, 28, 29, 57, 200, 1000, 20'000}) {
    for (bool reserved : {false, true}) {
      SCOPED_TRACE(testing::Message() << n << (reserved ? " reserved" : ""));
      Index<std::string> index;
      if (reserved) index.reserve(size_t(n) * 4);
      for (int i = 0; i < n; ++i) index.insert("k" + std::to_string(i));
      index.shrink_to_fit();
      EXPECT_EQ(index.frozen(), n > 16);
      EXPECT_EQ(index.has_hash_index(), n > 16);
      ASSERT_EQ(index.len(), size_t(n));
      for (int i = 0; i < n; ++i) {
        std::string key = "k" + std::to_string(i);
        ASSERT_EQ(index.key_to_idx(key)->idx(), i + 1u);
        ASSERT_EQ(index.key_to_idx(std::string_view(key))->idx(), i + 1u);
        ASSERT_EQ(index.key_to_idx_hashed(Hashed<std::string>(key))->idx(), i + 1u);
        ASSERT_EQ(index.idx_to_key(Idx<std::string>::new_(i + 1)), key);
        // Absent keys, including ones that differ only slightly.
        ASSERT_FALSE(index.key_to_idx(key + "x"));
        ASSERT_FALSE(index.key_to_idx("m" + std::to_string(i)));
      }
      EXPECT_DEATH(index.idx_to_key(Idx<std::string>::new_(n + 1)),
                   "called `Option::unwrap\\(\\)` on a `None` value");
      uint32_t expected = 1;
      for (auto [idx, key] : index.items()) {
        ASSERT_EQ(idx.idx(), expected);
        ASSERT_EQ(key, "k" + std::to_string(expected - 1));
        ++expected;
      }
      EXPECT_EQ(expected, n + 1u);

      // A copy answers alike; an existing key keeps the table frozen, a new one thaws it.
      Index<std::string> copy = index;
      EXPECT_EQ(copy.key_to_idx(std::string("k0"))->idx(), 1u);
      EXPECT_EQ(index.insert("k0").idx(), 1u);
      EXPECT_EQ(index.frozen(), n > 16);
      EXPECT_EQ(index.insert("new").idx(), n + 1u);
      EXPECT_FALSE(index.frozen());
      EXPECT_EQ(index.key_to_idx(std::string("new"))->idx(), n + 1u);
      EXPECT_EQ(index.key_to_idx(std::string("k" + std::to_string(n - 1)))->idx(), size_t(n));
      EXPECT_FALSE(copy.key_to_idx(std::string("new")));
      // Frozen again, with the new key.
      index.shrink_to_fit();
      EXPECT_EQ(index.key_to_idx(std::string("new"))->idx(), n + 1u);
    }
  }
}

// Keys that copy as bytes (the binding keys are such records) are frozen by a plain copy of
// the set's keys and hashes: the same numbers and answers as for keys moved one by one.
TEST(Index, FrozenTablesOfByteCopiedKeys) {
  auto key = [](int i) { return RangeKey{uint32_t(i % 5), uint32_t(i * 3), uint64_t(i) << 20}; };
  // 40,000 keys: positions past 32,767 must survive narrowing to 16 bits.
  for (int n : {17, 29, 1000, 20'000, 40'000}) {
    SCOPED_TRACE(n);
    Index<RangeKey> index;
    for (int i = 0; i < n; ++i) index.insert(key(i));
    index.shrink_to_fit();
    ASSERT_TRUE(index.frozen());
    ASSERT_EQ(index.len(), size_t(n));
    for (int i = 0; i < n; ++i) {
      ASSERT_EQ(index.key_to_idx_hashed(Hashed<RangeKey>(key(i)))->idx(), i + 1u);
      ASSERT_EQ(index.idx_to_key(Idx<RangeKey>::new_(i + 1)), key(i));
      ASSERT_FALSE(index.key_to_idx(RangeKey{uint32_t(i % 5), uint32_t(i * 3), 1}));
    }
    EXPECT_EQ(index.insert(key(0)).idx(), 1u);
    EXPECT_TRUE(index.frozen());
    EXPECT_EQ(index.insert(key(n)).idx(), n + 1u);
    EXPECT_FALSE(index.frozen());
    for (int i = 0; i <= n; ++i) ASSERT_EQ(index.key_to_idx(key(i))->idx(), i + 1u);
  }
}

// Room reserved for more keys than came builds a hash index early; a finished table of 16 keys
// or fewer goes back to the scan.
TEST(Index, AReservedIndexOfFewKeysGoesBackToTheScan) {
  for (int n : {0, 1, 15, 16}) {
    SCOPED_TRACE(n);
    Index<std::string> index;
    index.reserve(40);
    for (int i = 0; i < n; ++i) index.insert(std::to_string(i));
    EXPECT_TRUE(index.has_hash_index());
    index.shrink_to_fit();
    EXPECT_FALSE(index.has_hash_index());
    EXPECT_FALSE(index.frozen());
    for (int i = 0; i < n; ++i) EXPECT_EQ(index.key_to_idx(std::to_string(i))->idx(), i + 1u);
    EXPECT_FALSE(index.key_to_idx(std::string("x")));
    EXPECT_EQ(index.insert("x").idx(), n + 1u);
  }
}

// The frozen form holds less than the set with its hash index did.
TEST(Index, FreezingGivesBackMemory) {
  for (int n : {17, 100, 5000}) {
    SCOPED_TRACE(n);
    Index<std::string> index;
    for (int i = 0; i < n; ++i) index.insert(std::to_string(i));
    size_t before = index.memory_bytes();
    index.shrink_to_fit();
    EXPECT_LT(index.memory_bytes(), before);
  }
}

TEST(Index, Items) {
  Index<std::string> index;
  for (const char *k : {"a", "b", "c"}) index.insert(k);
  std::string seen;
  for (auto [idx, key] : index.items()) seen += fmt::format("({}, {})", idx.idx(), key);
  EXPECT_EQ(seen, "(1, a)(2, b)(3, c)");
}

TEST(IndexMap, GrowsWithEmptySlots) {
  IndexMap<std::string, int> map;
  EXPECT_EQ(map.insert(Idx<std::string>::new_(4), 10), std::nullopt);
  EXPECT_EQ(map.len(), 4u);
  EXPECT_EQ(map.get(Idx<std::string>::new_(1)), nullptr);
  EXPECT_EQ(map.insert(Idx<std::string>::new_(4), 11), 10);
  EXPECT_EQ(map.get_exists(Idx<std::string>::new_(4)), 11);
  EXPECT_DEATH(map.get_exists(Idx<std::string>::new_(2)),
               "called `Option::unwrap\\(\\)` on a `None` value");
  EXPECT_DEATH(map.get_exists(Idx<std::string>::new_(9)),
               "called `Option::unwrap\\(\\)` on a `None` value");
}

TEST(Idx, Renderings) {
  Idx<Key> idx = Idx<Key>::new_(5);
  EXPECT_EQ(fmt::format("{}", idx),
            "Idx { idx: 5, phantom: PhantomData<torvane::binding::binding::Key> }");
  EXPECT_EQ(fmt::format("{:#}", idx),
            "Idx {\n    idx: 5,\n    phantom: PhantomData<torvane::binding::binding::Key>,\n}");
  EXPECT_EQ(fmt::format("{:x}", Idx<Key>::new_(255)),
            "Idx { idx: ff, phantom: PhantomData<torvane::binding::binding::Key> }");
  // Inside other debug renderings.
  EXPECT_EQ(debug_string(std::vector<Idx<Key>>{idx}),
            "[Idx { idx: 5, phantom: PhantomData<torvane::binding::binding::Key> }]");
  EXPECT_EQ(debug_string(idx, true),
            "Idx {\n    idx: 5,\n    phantom: PhantomData<torvane::binding::binding::Key>,\n}");
  EXPECT_EQ(sizeof(std::optional<Idx<Key>>), 8u); // std::optional adds a flag
  EXPECT_EQ(sizeof(Idx<Key>), 4u);
  EXPECT_TRUE(Key{"a"} == Key{"a"});
}

} // namespace
} // namespace torvane
