#include "graph/index.h"

#include <gtest/gtest.h>

#include <string>

namespace torvane {
namespace {

struct Key {
  static constexpr std::string_view kQualifiedName = "torvane::binding::binding::Key";
  std::string name;
  friend bool operator==(const Key &, const Key &) = default;
  void hash_into(VantorHasher &h) const { h.write_str(name); }
};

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
  EXPECT_TRUE(index.keys().has_index());
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(index.key_to_idx(std::to_string(i))->idx(), i + 1u);
    EXPECT_EQ(index.insert(std::to_string(i)).idx(), i + 1u);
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
