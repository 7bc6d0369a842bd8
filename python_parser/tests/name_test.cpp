// Interned names: equal texts are one handle whoever made them (the parser's per-parse cache,
// its thread's recent names or `Name(text)`), hashing feeds the handle, ordering follows the
// texts.

#include "ordered_containers/hash.h"
#include "ordered_containers/small_map.h"
#include "python_parser/name_debug.h"
#include "python_parser/tests/test_util.h"

#include <algorithm>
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

TEST(NameTest, DebugRenderingQuotesTheText) {
  EXPECT_EQ(torvane::debug_string(Name("x")), R"(Name("x"))");
  EXPECT_EQ(torvane::debug_string(Name()), R"(Name(""))");
  SmallMap<Name, bool> flags{{Name("x"), true}};
  EXPECT_EQ(torvane::debug_string(flags), R"({Name("x"): true})");
  EXPECT_EQ(torvane::debug_string(flags, true), "{\n    Name(\"x\"): true,\n}");
  SmallMap<Name, std::vector<Name>> nested{{Name("a"), {Name("b"), Name("c")}}};
  EXPECT_EQ(torvane::debug_string(nested), R"({Name("a"): [Name("b"), Name("c")]})");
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

// The per-parse cache keys short names by their bytes and longer ones by a hash of some of
// them: names alike in every byte it reads first, in length, or in all but one byte are
// still told apart, whether or not eight bytes follow them in the text.
TEST(NameTest, TheParseTellsApartNamesThatDifferAnywhere) {
  std::vector<std::string> names;
  for (size_t n = 1; n <= 40; ++n) {
    std::string base;
    for (size_t i = 0; i < n; ++i) base += static_cast<char>('a' + (i * 7) % 26);
    names.push_back(base);
    // One byte changed, at the start, in the middle and at the end.
    for (size_t at : {size_t(0), n / 2, n - 1}) {
      std::string other = base;
      other[at] = other[at] == 'Z' ? 'Y' : 'Z';
      names.push_back(other);
    }
    // Longer by a byte, and the same first and last eight bytes around another middle.
    names.push_back(base + "_");
    if (n > 16) names.push_back(base.substr(0, 8) + std::string(n - 16, 'q') + base.substr(n - 8));
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  // Each name twice; the last lines end the text a byte after a name, and at one.
  std::string text;
  for (const std::string &name : names) text += name + " = " + name + "\n";
  for (const std::string &name : names) {
    std::string tail = text + name + "\n" + name;
    Parsed p = parse_module(tail);
    ASSERT_TRUE(p.syntax_errors.empty()) << testing::errors_of(p);
    ASSERT_EQ(p.module.body.size(), names.size() + 2);
    for (size_t i = 0; i < names.size(); ++i) {
      const auto &assign = p.module.body[i].as<StmtAssign>();
      EXPECT_EQ(assign.targets[0].as<ExprName>().id.view(), names[i]);
      EXPECT_EQ(assign.value.as<ExprName>().id, Name(names[i]));
    }
    for (size_t i = names.size(); i < names.size() + 2; ++i) {
      EXPECT_EQ(p.module.body[i].as<StmtExpr>().value.as<ExprName>().id, Name(name)) << name;
    }
  }
}

// The parses of a thread share a table of the names they interned last, one per slot: the
// names of a later parse that come to a slot, of the slot's length or not, are their own.
TEST(NameTest, LaterParsesOnAThreadGetTheirOwnNames) {
  for (const char *prefix : {"a", "b", "c"}) {
    std::vector<std::string> names;
    for (int i = 0; i < 6000; ++i) {
      names.push_back(fmt::format("{}{:05}", prefix, i));
      names.push_back(fmt::format("{}_longer_{:05}", prefix, i));
    }
    std::string text;
    for (const std::string &name : names) text += name + " = " + name + "\n";
    Parsed p = parse_module(text);
    ASSERT_EQ(p.module.body.size(), names.size());
    for (size_t i = 0; i < names.size(); ++i) {
      const auto &assign = p.module.body[i].as<StmtAssign>();
      ASSERT_EQ(assign.targets[0].as<ExprName>().id.view(), names[i]) << prefix;
      ASSERT_EQ(assign.value.as<ExprName>().id, Name(names[i])) << prefix;
    }
  }
}

} // namespace
} // namespace torvane::py
