/*
 * Checks import completion against real directory trees. A test builds its files in a `TempTree`,
 * passes the root paths to `find_module_prefixes` and compares the names as text. Names are sorted
 * first where several can come from one directory, because a directory listing has no fixed order.
 */
#include "build_system/prefix_search.h"

#include "build_system/testing/temp_tree.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace torvane {
namespace {

namespace fs = std::filesystem;
using testing_support::TempTree;

std::vector<std::string> names(const std::vector<ModuleName> &found) {
  std::vector<std::string> out;
  for (ModuleName n : found) out.emplace_back(n.as_str());
  return out;
}

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

TEST(PrefixSearch, TopLevelNames) {
  TempTree t;
  fs::path root = t.dir("root");
  t.file("root/os.py");
  t.file("root/operator.pyi");
  t.file("root/other/__init__.py");
  t.dir("root/orphan");
  t.file("root/zebra.py");
  std::vector<fs::path> roots{root};
  auto found = names(find_module_prefixes(ModuleName::from_str("o"), RootSeq(roots)));
  ASSERT_EQ(found.size(), 4u);
  // Packages and modules come in listing order, namespace directories after them.
  EXPECT_EQ(found.back(), "orphan");
  found.pop_back();
  EXPECT_EQ(sorted(found), (std::vector<std::string>{"operator", "os", "other"}));
}

TEST(PrefixSearch, SubmodulesOfAPackage) {
  TempTree t;
  fs::path root = t.dir("root");
  t.file("root/pkg/__init__.py");
  t.file("root/pkg/sub.py");
  // With sub.py beside it, `sub` is both a module and a package, so the expected list holds the
  // name twice.
  t.file("root/pkg/sub/__init__.py");
  t.file("root/pkg/setup.cpython-312-darwin.so");
  t.file("root/pkg/__main__.py");
  t.file("root/pkg/x.y.py");
  t.file("root/pkg/notes.txt");
  t.file("root/a.py");
  t.file("root/__pycache__/x.py");
  std::vector<fs::path> roots{root};
  EXPECT_EQ(sorted(names(find_module_prefixes(ModuleName::from_str("pkg."), RootSeq(roots)))),
            (std::vector<std::string>{"setup", "sub", "sub", "x.y"}));
  EXPECT_TRUE(find_module_prefixes(ModuleName::from_str("a.b"), RootSeq(roots)).empty());
  // The cache directory is listed like any other directory without an init file, but it is
  // never searched into.
  EXPECT_EQ(names(find_module_prefixes(ModuleName::from_str("__"), RootSeq(roots))),
            (std::vector<std::string>{"__pycache__"}));
  EXPECT_TRUE(find_module_prefixes(ModuleName::from_str("__pycache__.x"), RootSeq(roots)).empty());
}

TEST(PrefixSearch, NamesThatAreNotTextAreSkipped) {
  TempTree t;
  fs::path root = t.dir("root");
  // The byte e9 starts a longer UTF-8 sequence that the dot cuts short, and ff never occurs in
  // UTF-8, so neither name can be a module name.
  t.file("root/caf\xe9.py");
  t.file("root/cafe.py");
  t.dir("root/c\xff");
  std::vector<fs::path> roots{root};
  EXPECT_EQ(names(find_module_prefixes(ModuleName::from_str("c"), RootSeq(roots))),
            (std::vector<std::string>{"cafe"}));
}

TEST(PrefixSearch, SeveralRoots) {
  TempTree t;
  std::vector<fs::path> roots{t.dir("A"), t.dir("B")};
  t.file("A/pkg/__init__.py");
  t.file("A/pkg/one.py");
  t.file("B/pkg/__init__.py");
  t.file("B/pkg/two.py");
  t.dir("A/.git");
  EXPECT_EQ(names(find_module_prefixes(ModuleName::from_str("pk"), RootSeq(roots))),
            (std::vector<std::string>{"pkg", "pkg"}));
  // The first root wins: `pkg.` resolves to the package in A, so `two` from B is not offered.
  EXPECT_EQ(names(find_module_prefixes(ModuleName::from_str("pkg."), RootSeq(roots))),
            (std::vector<std::string>{"one"}));
  // The dot makes this a dotted prefix, so the roots are not listed for it and the `.git`
  // directory stays out.
  EXPECT_EQ(names(find_module_prefixes(ModuleName::from_str(".g"), RootSeq(roots))),
            (std::vector<std::string>{}));
  EXPECT_EQ(names(find_module_prefixes(ModuleName::from_str(".gi"), RootSeq(roots))).size(), 0u);
  // An empty prefix is undotted and every name begins with it, so it narrows nothing.
  auto dotted = names(find_module_prefixes(ModuleName::from_str(""), RootSeq(roots)));
  EXPECT_NE(std::find(dotted.begin(), dotted.end(), ".git"), dotted.end())
      << "a hidden directory without init file is a namespace name";
}

} // namespace
} // namespace torvane
