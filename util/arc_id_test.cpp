/*
 * Checks handles that are equal by address but ordered by value first, a counter that hands out
 * distinct ids, and a store whose references outlive later pushes. The counter and the store are
 * also driven by four threads at once. Results are read only after the joins, and no order between
 * threads is assumed.
 */
#include "util/arc_id.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

namespace torvane {
namespace {

struct RecordingHasher {
  std::vector<uint64_t> words;
  void write_u64(uint64_t w) { words.push_back(w); }
};

TEST(ArcId, IdentityNotValue) {
  ArcId<std::string> a(std::string("x"));
  ArcId<std::string> b(std::string("x"));
  ArcId<std::string> a2 = a;
  EXPECT_EQ(a, a2);
  EXPECT_NE(a, b);
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(a <=> a2, std::strong_ordering::equal);
  // Equal values order by address.
  bool a_first = a.as_ptr() < b.as_ptr();
  EXPECT_EQ(a < b, a_first);
  EXPECT_EQ(b < a, !a_first);
  // Different values order by value.
  ArcId<std::string> z(std::string("z"));
  EXPECT_TRUE(a < z);
  RecordingHasher ha, hb;
  a.hash_into(ha);
  b.hash_into(hb);
  EXPECT_NE(ha.words, hb.words);
  // Exactly one word is hashed, the address, so hashing agrees with equality.
  EXPECT_EQ(ha.words, std::vector<uint64_t>{reinterpret_cast<uintptr_t>(a.as_ptr())});
  EXPECT_EQ(fmt::format("{}", a), "x");
}

TEST(Unique, FactoryAndForms) {
  UniqueFactory factory;
  EXPECT_EQ(factory.fresh().get(), 1u);
  EXPECT_EQ(factory.fresh().get(), 2u);
  EXPECT_EQ(fmt::format("{}", Unique(0)), "_");
  EXPECT_EQ(fmt::format("{}", Unique(7)), "7");
  // Numeric order: as text, "10" would sort before "3".
  EXPECT_LT(Unique(3), Unique(10));
  UniqueFactory shared;
  // Sized before the threads start, so each one appends only to its own inner vector and the
  // factory alone is contended.
  std::vector<std::vector<uint64_t>> taken(4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 1000; ++i) taken[t].push_back(shared.fresh().get());
    });
  }
  for (auto &th : threads) th.join();
  std::set<uint64_t> all;
  for (const auto &v : taken) all.insert(v.begin(), v.end());
  // A repeated id would collapse in the set and leave fewer than 4 * 1000.
  EXPECT_EQ(all.size(), 4000u);
  EXPECT_EQ(*all.begin(), 1u);
  EXPECT_EQ(&UniqueFactory::global(), &UniqueFactory::global());
}

TEST(Owner, ReferencesStayValidAcrossConcurrentPushes) {
  Owner<std::string> owner;
  const std::string &first = owner.push("first");
  std::vector<std::thread> threads;
  std::vector<const std::string *> refs(400);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      // Each thread fills its own hundred slots, so t = 2, i = 5 stores the address of "205" in
      // refs[205].
      for (int i = 0; i < 100; ++i) refs[t * 100 + i] = &owner.push(std::to_string(t * 100 + i));
    });
  }
  for (auto &th : threads) th.join();
  EXPECT_EQ(first, "first");
  for (int i = 0; i < 400; ++i) EXPECT_EQ(*refs[i], std::to_string(i));
}

} // namespace
} // namespace torvane
