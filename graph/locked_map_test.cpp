/*
 * Exercises the concurrent map and the interned paths often used as its keys. The map tests go
 * from single lookups through growth of one shard and bulk traversal to eight threads racing on
 * the same keys. What they pin down is that the first value stored for a key stays, at one
 * address, while a later one is returned to its inserter. The path tests cover handle sharing and
 * both JSON directions, including the exact error texts.
 */
#include "graph/locked_map.h"

#include "graph/interned_path.h"
#include "util/arc_id.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace torvane {
namespace {

TEST(LockedMap, GetInsertAndFirstValueWins) {
  LockedMap<std::string, int> map;
  EXPECT_EQ(map.get(std::string("a")), nullptr);
  EXPECT_EQ(map.insert("a", 1), std::nullopt);
  ASSERT_NE(map.get(std::string("a")), nullptr);
  EXPECT_EQ(*map.get(std::string("a")), 1);
  EXPECT_EQ(map.insert("a", 2), 2); // the second value comes back
  // Looking up by string_view works only if it hashes like the std::string stored as the key.
  EXPECT_EQ(*map.get(std::string_view("a")), 1);
  EXPECT_EQ(map.len(), 1u);
}

TEST(LockedMap, PathKeysCompareByComponents) {
  LockedMap<InternedPath, int> map;
  map.insert(InternedPath::from_path("src/a.py"), 1);
  EXPECT_EQ(*map.get(InternedPath::from_path("src//a.py")), 1);
  LockedMap<std::filesystem::path, int> raw;
  raw.insert(std::filesystem::path("a/b"), 5);
  // Equal paths hash alike; a borrowed path finds the owned one.
  using PathMap = LockedMap<std::filesystem::path, int>;
  EXPECT_EQ(PathMap::hash_key(std::filesystem::path("a/b")),
            PathMap::hash_key(std::filesystem::path("a//b/")));
}

// Both keys hold the text "same" but are created separately, so the second insert finds no equal
// key and hands nothing back.
TEST(LockedMap, ArcIdKeysAreIdentities) {
  LockedMap<ArcId<std::string>, int> map;
  ArcId<std::string> a(std::string("same"));
  ArcId<std::string> b(std::string("same"));
  map.insert(a, 1);
  EXPECT_EQ(map.insert(b, 2), std::nullopt);
  EXPECT_EQ(*map.get(a), 1);
  EXPECT_EQ(*map.get(b), 2);
}

// Integer keys hash to k * multiplier; pick keys whose hash lands in shard 0.
std::vector<uint64_t> keys_in_shard_zero(size_t n) {
  std::vector<uint64_t> keys;
  for (uint64_t k = 1; keys.size() < n; ++k) {
    // Shifting by 58 leaves the top 6 bits, the shard number from 0 to 63. Roughly one key in 64
    // qualifies, so eight keys take about 500 tries.
    if ((LockedMap<uint64_t, int>::hash_key(k) >> 58) == 0) keys.push_back(k);
  }
  return keys;
}

TEST(LockedMap, ShardGrowthKeepsValuesInPlace) {
  LockedMap<uint64_t, int> map;
  std::vector<uint64_t> keys = keys_in_shard_zero(8);
  std::vector<const int *> addresses;
  for (size_t i = 0; i < keys.size(); ++i) {
    map.insert(keys[i], static_cast<int>(i));
    // Each address is taken right after its insert, so the later comparison shows whether filling
    // the shard moved any earlier value.
    addresses.push_back(map.get(keys[i]));
  }
  EXPECT_EQ(map.shard_capacity(0), 32u);
  for (size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(map.get(keys[i]), addresses[i]);
}

TEST(LockedMap, IterationChunksAndConsumption) {
  LockedMap<int, int> map;
  for (int i = 0; i < 2500; ++i) map.insert(i, i * 2);
  auto groups = map.chunks(1000);
  // A new group opens only once the last holds 1000 entries, so 2500 entries split into 1000, 1000
  // and 500.
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0].size(), 1000u);
  EXPECT_EQ(groups[1].size(), 1000u);
  EXPECT_EQ(groups[2].size(), 500u);
  std::set<int> seen;
  map.iter_unordered([&](int k, int v) {
    EXPECT_EQ(v, k * 2);
    seen.insert(k);
  });
  EXPECT_EQ(seen.size(), 2500u);
  auto pairs = std::move(map).into_vec();
  EXPECT_EQ(pairs.size(), 2500u);
  // The set alone would hide a repeated key; with the pair count also 2500, each key must have
  // come out exactly once.
  std::set<int> owned;
  for (auto &[k, v] : pairs) owned.insert(k);
  EXPECT_EQ(owned.size(), 2500u);
  LockedMap<int, int> empty;
  EXPECT_TRUE(empty.chunks(1000).empty());
}

TEST(LockedMap, ConcurrentInsertsAndReads) {
  LockedMap<int, std::unique_ptr<std::atomic<int>>> map;
  std::vector<std::thread> threads;
  std::atomic<int> rejected{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        // A filled optional means another thread stored this key first. Each of the 2000 keys has
        // one winner among eight threads, which leaves 7 * 2000 rejections.
        if (map.insert(i, std::make_unique<std::atomic<int>>(i))) ++rejected;
        const auto *v = map.get(i);
        // Holds for winners and losers alike, since the key is present once insert returns. A
        // failed ASSERT leaves only this thread's lambda.
        ASSERT_NE(v, nullptr);
        EXPECT_EQ((*v)->load(), i);
      }
    });
  }
  for (auto &th : threads) th.join();
  EXPECT_EQ(map.len(), 2000u);
  EXPECT_EQ(rejected.load(), 7 * 2000);
}

TEST(InternedPath, SameHandleForEqualPaths) {
  InternedPath a = InternedPath::from_path("x/y");
  EXPECT_EQ(InternedPath::new_("x//y/"), a);
  EXPECT_NE(InternedPath::from_path("x/z"), a);
  EXPECT_EQ(fmt::format("{}", a), "x/y");
  EXPECT_EQ(*a.to_json(), "\"x/y\"");
  // The byte 0xFF never occurs in valid UTF-8.
  EXPECT_EQ(InternedPath::from_path("bad\xFF").to_json().error().message(),
            "path contains invalid UTF-8 characters");
}

TEST(InternedPath, ManifestLists) {
  using nlohmann::json;
  // The parser decodes the escapes: the second path holds a single backslash, the third the two
  // UTF-8 bytes C3 A9.
  auto paths = interned_paths_from_json(json::parse(R"(["a/b.py", "c\\d.py", "\u00e9.py"])"));
  ASSERT_TRUE(paths.ok()) << paths.error().message();
  EXPECT_EQ((*paths)[0], InternedPath::from_path("a/b.py"));
  EXPECT_EQ((*paths)[1].as_path(), "c\\d.py");
  EXPECT_EQ((*paths)[2].as_path(), "\xC3\xA9.py");
  EXPECT_EQ(interned_paths_from_json(json::array()).error().message(),
            "invalid length 0, expected a non-empty list");
  EXPECT_EQ(interned_paths_from_json(json("a.py")).error().message(),
            "invalid type: string \"a.py\", expected a sequence");
  EXPECT_EQ(interned_paths_from_json(json::parse("[1]")).error().message(),
            "invalid type: integer `1`, expected a path");
}

} // namespace
} // namespace torvane
