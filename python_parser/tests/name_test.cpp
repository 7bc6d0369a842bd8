// Interned names: equal texts are one handle whoever made them (the parser's per-parse cache
// or `Name(text)`), hashing feeds the handle, ordering follows the texts.

#include "ordered_containers/hash.h"
#include "ordered_containers/small_map.h"
#include "python_parser/tests/test_util.h"

#include <string>
#include <thread>
#include <vector>

namespace torvane::py {
namespace {

TEST(NameTest, EqualTextsShareOneHandle) {
  Name a("spam");
  std::string text = "sp";
  text += "am";
  Name b(text);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.view().data(), b.view().data());
  EXPECT_EQ(a.hash(), b.hash());
  EXPECT_EQ(a, "spam");
  EXPECT_NE(a, Name("spam2"));
  EXPECT_EQ(a.size(), 4u);
  EXPECT_EQ(a.str(), "spam");

  Name empty;
  EXPECT_TRUE(empty.empty());
  EXPECT_EQ(empty, Name(""));
  EXPECT_EQ(empty.view(), "");
  EXPECT_LT(empty, a);

  EXPECT_LT(Name("abc"), Name("abd"));
  EXPECT_GT(Name("b"), Name("abc"));
  EXPECT_EQ(fmt::format("{:>6}", a), "  spam");
}

TEST(NameTest, FindNeverInterns) {
  const std::string fresh = "name_test_never_interned_before_this_line";
  EXPECT_FALSE(Name::find(fresh).has_value());
  EXPECT_FALSE(Name::find(fresh).has_value());
  Name made(fresh);
  ASSERT_TRUE(Name::find(fresh).has_value());
  EXPECT_EQ(*Name::find(fresh), made);
  EXPECT_EQ(Name::find(""), Name());
}

TEST(NameTest, KeyedContainersHashTheHandle) {
  SmallMap<Name, int> map;
  map.insert(Name("a"), 1);
  map.insert(Name("b"), 2);
  EXPECT_EQ(*map.get(Name("a")), 1);
  EXPECT_EQ(map.get(Name("c")), nullptr);
  VantorHasher by_name, by_word;
  by_name.write(Name("a"));
  by_word.write_u64(Name("a").hash());
  EXPECT_EQ(by_name.finish64(), by_word.finish64());
}

TEST(NameTest, ParsesShareNamesAcrossTreesAndThreads) {
  // More distinct names than the per-parse cache's first table holds, each used twice.
  std::string text;
  for (int i = 0; i < 2000; ++i) text += fmt::format("name_{0} = name_{0}\n", i);
  std::vector<Parsed> parsed(4);
  std::vector<std::thread> threads;
  for (auto &p : parsed) threads.emplace_back([&p, &text] { p = parse_module(text); });
  for (auto &t : threads) t.join();
  for (const auto &p : parsed) {
    ASSERT_EQ(p.module.body.size(), 2000u);
    for (uint32_t i = 0; i < 2000; ++i) {
      const auto &assign = p.module.body[i].as<StmtAssign>();
      Name target = assign.targets[0].as<ExprName>().id;
      Name value = assign.value.as<ExprName>().id;
      EXPECT_EQ(target, value);
      EXPECT_EQ(target, Name(fmt::format("name_{}", i)));
      EXPECT_EQ(target, parsed[0].module.body[i].as<StmtAssign>().value.as<ExprName>().id);
    }
  }
}

} // namespace
} // namespace torvane::py
