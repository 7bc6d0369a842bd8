/*
 * Lays out small directory trees under three roots and compares what the search finds in them with
 * the exact expected result. The cases cover the merging of namespace portions, the later-root
 * replacements, the module style, filters and lists of roots, and long names. Most go through a
 * fixture that splits the dotted name and runs the full search; the test of remaining roots calls
 * the first-component search directly, since the full search does not return them.
 */
#include "build_system/module_search.h"

#include "build_system/testing/temp_tree.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace torvane {
namespace {

namespace fs = std::filesystem;
using testing_support::TempTree;

// Three roots A, B and C under one temporary tree.
struct Roots {
  // Must stay declared before `list`, whose initializer calls it: members are initialized in
  // declaration order.
  TempTree t;
  std::vector<fs::path> list{t.dir("A"), t.dir("B"), t.dir("C")};
  // Shared by the searches of one fixture. Each test finishes its tree before its first search, so
  // none relies on the cache noticing a later change.
  DirEntryCache cache;

  std::optional<FindResult> find(std::string_view name,
                                 std::optional<ModuleStyle> style = std::nullopt,
                                 std::vector<fs::path> *probed = nullptr) {
    // `a.b.c` gives `a` and `b.c`. Without a dot, `substr(0, npos)` takes the whole name and
    // `rest` is empty.
    size_t dot = name.find('.');
    std::string_view first = name.substr(0, dot);
    std::string_view rest = dot == std::string_view::npos ? "" : name.substr(dot + 1);
    return find_module_components(first, rest, RootSeq(list), style, probed, cache, nullptr);
  }
};

// An init file with this text makes its package a pkgutil-style one in the tests below.
constexpr const char *kPkgutilInit =
    "__path__ = __import__('pkgutil').extend_path(__path__, __name__)\n";

TEST(ModuleSearch, NamespacePortionsGatherAcrossRoots) {
  Roots r;
  r.t.dir("A/pkg");
  r.t.dir("B/pkg");
  EXPECT_EQ(r.find("pkg"), FindResult::namespace_package({r.t / "A/pkg", r.t / "B/pkg"}));
}

// A/pkg has no init file and counts only as a portion, so the search goes on, and the package in B
// ends it and discards that portion.
TEST(ModuleSearch, RegularPackageBeatsEarlierPortion) {
  Roots r;
  r.t.dir("A/pkg");
  r.t.file("B/pkg/__init__.py");
  EXPECT_EQ(r.find("pkg"), FindResult::regular_package(r.t / "B/pkg/__init__.py", r.t / "B/pkg"));
}

TEST(ModuleSearch, FileAfterPortionIsIgnored) {
  Roots r;
  r.t.dir("A/pkg");
  r.t.file("B/pkg.py");
  EXPECT_EQ(r.find("pkg"), FindResult::namespace_package({r.t / "A/pkg"}));
}

// A gives a plain portion, B the pkgutil marker, C a regular package. B moves to the front and C
// is appended, hence the order B, A, C.
TEST(ModuleSearch, PkgutilAbsorbsLaterPackagesAndPortions) {
  Roots r;
  r.t.dir("A/pkg");
  r.t.file("B/pkg/__init__.py", kPkgutilInit);
  r.t.file("C/pkg/__init__.py");
  EXPECT_EQ(r.find("pkg"),
            FindResult::pkgutil_namespace_package(r.t / "B/pkg/__init__.py",
                                                  {r.t / "B/pkg", r.t / "A/pkg", r.t / "C/pkg"}));
}

// Package `a` in A wins the first component and leaves B and C as remaining roots; the whole name
// is then tried in B, where the stub beats the source.
TEST(ModuleSearch, LaterStubReplacesSource) {
  Roots r;
  r.t.file("A/a/__init__.py");
  r.t.file("A/a/b.py");
  r.t.file("B/a/__init__.py");
  r.t.file("B/a/b.pyi");
  EXPECT_EQ(r.find("a.b"), FindResult::stub_file(r.t / "B/a/b.pyi"));

  // With the stub in the first root, the search returns before it looks at the remaining roots.
  Roots swapped;
  swapped.t.file("A/a/__init__.py");
  swapped.t.file("A/a/b.pyi");
  swapped.t.file("B/a/__init__.py");
  swapped.t.file("B/a/b.py");
  EXPECT_EQ(swapped.find("a.b"), FindResult::stub_file(swapped.t / "A/a/b.pyi"));
}

// A/a.py wins `a`, and only a stub could replace it. For `a.b` that file has nothing below it, so
// the search fails before B is tried.
TEST(ModuleSearch, SourceIsNotReplacedByLaterPackage) {
  Roots r;
  r.t.file("A/a.py");
  r.t.file("B/a/__init__.py");
  r.t.file("B/a/b.py");
  EXPECT_EQ(r.find("a"), FindResult::source_file(r.t / "A/a.py"));
  EXPECT_EQ(r.find("a.b"), std::nullopt) << "later roots only replace, never supply";
}

TEST(ModuleSearch, CompiledReplacedByLaterSource) {
  Roots r;
  r.t.file("A/foo.cpython-312-darwin.so");
  r.t.file("B/foo.py");
  EXPECT_EQ(r.find("foo"), FindResult::source_file(r.t / "B/foo.py"));
}

// The name is refused both as first component, where nothing may be probed, and in the middle of a
// name, although the directories exist.
TEST(ModuleSearch, PycacheNeverResolves) {
  Roots r;
  r.t.file("A/__pycache__/__init__.py");
  r.t.file("A/pkg/__init__.py");
  r.t.file("A/pkg/__pycache__/x.py");
  std::vector<fs::path> probed;
  EXPECT_EQ(r.find("__pycache__", std::nullopt, &probed), std::nullopt);
  EXPECT_TRUE(probed.empty());
  EXPECT_EQ(r.find("pkg.__pycache__.x"), std::nullopt);
}

// With the interface style A/pkg.py is no hit at all, so B gives the first result rather than a
// replacement.
TEST(ModuleSearch, InterfaceStyleSkipsSourcesForLaterStubs) {
  Roots r;
  r.t.file("A/pkg.py");
  r.t.file("B/pkg.pyi");
  EXPECT_EQ(r.find("pkg", ModuleStyle::Interface), FindResult::stub_file(r.t / "B/pkg.pyi"));
}

// `ns` is gathered from all three roots. `mod` is found in the second portion, while `deep` is
// missing from B and merges from A and C.
TEST(ModuleSearch, SubmodulesOfNamespacePortions) {
  Roots r;
  r.t.dir("A/ns");
  r.t.file("B/ns/mod.py");
  r.t.dir("A/ns/deep");
  r.t.dir("C/ns/deep");
  EXPECT_EQ(r.find("ns.mod"), FindResult::source_file(r.t / "B/ns/mod.py"));
  EXPECT_EQ(r.find("ns.deep"),
            FindResult::namespace_package({r.t / "A/ns/deep", r.t / "C/ns/deep"}));
}

TEST(ModuleSearch, RemainingRootsAndFilters) {
  Roots r;
  r.t.file("A/m.py");
  r.t.file("B/n.py");
  auto one = find_one_part("m", RootSeq(r.list), std::nullopt, nullptr, r.cache, nullptr);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->remaining_roots, (std::vector<fs::path>{r.t / "B", r.t / "C"}));

  // The filter is a named variable because `filtered` keeps only a pointer to it.
  RootFilter skip_b = [&](const fs::path &root) { return root != r.t / "B"; };
  one = find_one_part("m", RootSeq(r.list).filtered(&skip_b), std::nullopt, nullptr, r.cache,
                      nullptr);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->remaining_roots, (std::vector<fs::path>{r.t / "C"}));

  // `m` exists only in A, so rejecting that root leaves nothing to find.
  RootFilter skip_a = [&](const fs::path &root) { return root != r.t / "A"; };
  EXPECT_EQ(find_one_part("m", RootSeq(r.list).filtered(&skip_a), std::nullopt, nullptr, r.cache,
                          nullptr),
            std::nullopt);

  // The first list holds no `n`, so the search must move on to the second.
  std::vector<fs::path> first{r.t / "A"}, second{r.t / "B"};
  auto two_lists =
      find_one_part("n", RootSeq(first, second), std::nullopt, nullptr, r.cache, nullptr);
  ASSERT_TRUE(two_lists);
  EXPECT_EQ(two_lists->result, FindResult::source_file(r.t / "B/n.py"));
}

// A name below a chain of regular packages ends in whatever the last directory holds, and the
// packages passed through (regular or pkgutil-style) lead on to it.
TEST(ModuleSearch, NamesBelowChainsOfPackages) {
  Roots r;
  for (const char *init : {"A/p/__init__.py", "A/p/q/__init__.pyi", "A/p/q/r/__init__.py",
                           "A/p/q/pk/__init__.py", "A/p/q/pk/x/__init__.py"}) {
    r.t.file(init);
  }
  // Writes this init file again, now with the pkgutil text, as the `p.q.pk` case expects.
  r.t.file("A/p/q/pk/__init__.py", kPkgutilInit);
  r.t.file("A/p/q/stub.pyi");
  r.t.file("A/p/q/src.py");
  r.t.file("A/p/q/r/exact.so");
  r.t.file("A/p/q/r/tagged.cpython-312-x86_64-linux-gnu.so");
  r.t.dir("A/p/q/ns");
  r.t.file("A/p/q/ns/leaf.py");
  r.t.file("A/p/q/pk/y.py");
  const fs::path q = r.t / "A/p/q";
  struct Case {
    const char *name;
    std::optional<FindResult> want;
  };
  // The last three names fail in different ways: nothing of that name in the directory, a
  // component below a source file, and a missing component in the middle.
  const Case cases[] = {
      {"p.q", FindResult::regular_package(q / "__init__.pyi", q)},
      {"p.q.r", FindResult::regular_package(q / "r/__init__.py", q / "r")},
      {"p.q.pk", FindResult::pkgutil_namespace_package(q / "pk/__init__.py", {q / "pk"})},
      {"p.q.pk.x", FindResult::regular_package(q / "pk/x/__init__.py", q / "pk/x")},
      {"p.q.pk.y", FindResult::source_file(q / "pk/y.py")},
      {"p.q.stub", FindResult::stub_file(q / "stub.pyi")},
      {"p.q.src", FindResult::source_file(q / "src.py")},
      {"p.q.r.exact", FindResult::compiled_module(q / "r/exact.so")},
      {"p.q.r.tagged", FindResult::compiled_module(q / "r/tagged.cpython-312-x86_64-linux-gnu.so")},
      {"p.q.ns", FindResult::namespace_package({q / "ns"})},
      {"p.q.ns.leaf", FindResult::source_file(q / "ns/leaf.py")},
      {"p.q.missing", std::nullopt},
      {"p.q.src.below", std::nullopt},
      {"p.q.r.missing.deeper", std::nullopt},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(r.find(c.name), c.want) << c.name;
  }
  // The candidates looked for are noted along the whole chain.
  std::vector<fs::path> probed;
  EXPECT_EQ(r.find("p.q.r.none", std::nullopt, &probed), std::nullopt);
  // None of these three paths exists: candidates are noted when looked for, for the package passed
  // through as well as for the last component.
  EXPECT_NE(std::find(probed.begin(), probed.end(), r.t / "A/p/__init__.pyi"), probed.end());
  EXPECT_NE(std::find(probed.begin(), probed.end(), q / "r/none.pyi"), probed.end());
  EXPECT_NE(std::find(probed.begin(), probed.end(), q / "r/none"), probed.end());
}

TEST(ModuleSearch, ThousandComponentNameEndsQuietly) {
  Roots r;
  r.t.file("A/a/__init__.py");
  // A link loop makes every depth a directory until the file system refuses the path.
  r.t.link("A/a/a", ".");
  std::string rest;
  // 999 components joined by dots, without a leading one; with the first component `a` the name
  // has 1000.
  for (int i = 0; i < 999; ++i) rest += i == 0 ? "a" : ".a";
  auto found =
      find_module_components("a", rest, RootSeq(r.list), std::nullopt, nullptr, r.cache, nullptr);
  // Whatever the depth limit of the file system, the search ends with an answer or none.
  if (found) {
    EXPECT_EQ(found->kind, FindResultKind::RegularPackage);
  }
  // Also 1000 components, but the first is in no root, so the search ends there.
  std::string missing = "zz";
  for (int i = 0; i < 999; ++i) missing += ".zz";
  EXPECT_EQ(r.find(missing), std::nullopt);
}

} // namespace
} // namespace torvane
