/*
 * Checks the in-root search and the `FindResult` helpers against small directory trees made on
 * disk by `TempTree`. The search tests lay out files, look up one component name under a style,
 * and compare the whole result, so kind, file and directories must agree. Some also compare the
 * list of probed paths, which fixes the order of the candidates as well as the winner. The later
 * tests build results by hand and ask them for module paths, partial stubs or a "py.typed" marker;
 * there the paths need not all exist.
 */
#include "build_system/find_result.h"

#include "build_system/testing/temp_tree.h"

#include <gtest/gtest.h>

namespace torvane {
namespace {

namespace fs = std::filesystem;
using testing_support::TempTree;

constexpr auto kExec = ModuleStyle::Executable;
constexpr auto kIface = ModuleStyle::Interface;

// Runs one search with a cache of its own, so nothing remembered from an earlier lookup can affect
// the next one. It passes no stats; a test that counts file-system calls has to call
// `find_one_part_in_root` itself.
std::optional<FindResult> find(const TempTree &t, std::string_view name,
                               std::optional<ModuleStyle> style,
                               std::vector<fs::path> *probed = nullptr) {
  DirEntryCache cache;
  return find_one_part_in_root(name, t.root(), style, probed, cache, nullptr);
}

TEST(FindOnePartInRoot, PackagesAndInitFileOrder) {
  TempTree t;
  t.file("foo/__init__.py");
  t.file("foo/__init__.pyi");
  t.file("only_pyi/__init__.pyi");
  EXPECT_EQ(find(t, "foo", kExec), FindResult::regular_package(t / "foo/__init__.py", t / "foo"));
  EXPECT_EQ(find(t, "foo", kIface), FindResult::regular_package(t / "foo/__init__.pyi", t / "foo"));
  EXPECT_EQ(find(t, "foo", std::nullopt),
            FindResult::regular_package(t / "foo/__init__.pyi", t / "foo"));
  EXPECT_EQ(find(t, "only_pyi", kExec),
            FindResult::regular_package(t / "only_pyi/__init__.pyi", t / "only_pyi"))
      << "the style does not filter packages";
}

// Each name has two candidates or a bare directory. `pkg` wins as a directory because it has an
// init file, while `nsdir` has none and so loses to `nsdir.py`; `onlyns` is accepted because no
// file competes with it.
TEST(FindOnePartInRoot, WhatWinsInOneRoot) {
  TempTree t;
  t.file("pkg/__init__.py");
  t.file("pkg.pyi");
  t.dir("nsdir");
  t.file("nsdir.py");
  t.dir("onlyns");
  EXPECT_EQ(find(t, "pkg", std::nullopt)->kind, FindResultKind::RegularPackage);
  EXPECT_EQ(find(t, "nsdir", std::nullopt), FindResult::source_file(t / "nsdir.py"));
  EXPECT_EQ(find(t, "onlyns", std::nullopt), FindResult::namespace_package({t / "onlyns"}));
}

TEST(FindOnePartInRoot, SingleFilesByStyle) {
  TempTree t;
  t.file("both.pyi");
  t.file("both.py");
  t.file("stub.pyi");
  EXPECT_EQ(find(t, "both", std::nullopt), FindResult::stub_file(t / "both.pyi"));
  EXPECT_EQ(find(t, "both", kExec), FindResult::source_file(t / "both.py"));
  EXPECT_EQ(find(t, "both", kIface), FindResult::stub_file(t / "both.pyi"));
  std::vector<fs::path> probed;
  EXPECT_EQ(find(t, "stub", kExec, &probed), std::nullopt);
  EXPECT_EQ(std::count(probed.begin(), probed.end(), t / "stub.pyi"), 0)
      << "a file passed over for its style is not a probe";
  // Nine is the full ten less the stub that exists: two init files, `stub.py`, five compiled names
  // and the bare directory `stub`.
  EXPECT_EQ(probed.size(), 9u);
}

TEST(FindOnePartInRoot, NothingFoundProbesEveryCandidateInOrder) {
  TempTree t;
  t.file("other.py");
  std::vector<fs::path> probed;
  EXPECT_EQ(find(t, "missing", std::nullopt, &probed), std::nullopt);
  const std::vector<fs::path> expected = {t / "missing/__init__.pyi", t / "missing/__init__.py",
                                          t / "missing.pyi",          t / "missing.py",
                                          t / "missing.pyc",          t / "missing.pyx",
                                          t / "missing.pyd",          t / "missing.so",
                                          t / "missing.dll",          t / "missing"};
  EXPECT_EQ(probed, expected);
  // The search appends to `probed`, so without this the second run would add its ten paths to the
  // first ten and the size check would see 20.
  probed.clear();
  EXPECT_EQ(find(t, "missing", kExec, &probed), std::nullopt);
  ASSERT_EQ(probed.size(), 10u);
  EXPECT_EQ(probed[0], t / "missing/__init__.py") << "an executable search tries the source first";
}

TEST(FindOnePartInRoot, CompiledModules) {
  TempTree t;
  t.file("foo.pyc");
  t.file("foo.so");
  t.file("ext.cpython-312-darwin.so");
  t.file("odd.cpython-312.pyc");
  // Both foo.pyc and foo.so exist; the bytecode file wins because its extension is tried first.
  EXPECT_EQ(find(t, "foo", std::nullopt), FindResult::compiled_module(t / "foo.pyc"));
  EXPECT_EQ(find(t, "ext", std::nullopt),
            FindResult::compiled_module(t / "ext.cpython-312-darwin.so"));
  EXPECT_EQ(find(t, "ext", kExec)->kind, FindResultKind::CompiledModule);
  EXPECT_EQ(find(t, "ext", kIface), std::nullopt);
  EXPECT_EQ(find(t, "foo", kIface), std::nullopt);
  // A platform tag is not accepted before .pyc, so the scan of the root finds nothing for `odd`.
  EXPECT_EQ(find(t, "odd", std::nullopt), std::nullopt);
  EXPECT_EQ(find(t, "foo", std::nullopt)->module_path(), std::nullopt);
}

// The two init files disagree: the .py extends `__path__`, the .pyi is empty. The style picks
// which is read, so the same directory is a pkgutil package for an executable search and a regular
// one otherwise.
TEST(FindOnePartInRoot, PkgutilOnlyReadsTheInitFoundFirst) {
  TempTree t;
  t.file("p/__init__.py", "__path__ = __import__('pkgutil').extend_path(__path__, __name__)\n");
  t.file("p/__init__.pyi", "");
  EXPECT_EQ(find(t, "p", kExec),
            FindResult::pkgutil_namespace_package(t / "p/__init__.py", {t / "p"}));
  EXPECT_EQ(find(t, "p", kIface)->kind, FindResultKind::RegularPackage);
  EXPECT_EQ(find(t, "p", std::nullopt)->kind, FindResultKind::RegularPackage);
}

TEST(FindOnePartInRoot, NothingFoundProbesTenPaths) {
  TempTree t;
  std::vector<fs::path> probed;
  FileSystemStats stats;
  DirEntryCache cache;
  EXPECT_EQ(find_one_part_in_root("nope", t.root(), std::nullopt, &probed, cache, &stats),
            std::nullopt);
  std::vector<fs::path> expected = {t / "nope/__init__.pyi", t / "nope/__init__.py",
                                    t / "nope.pyi",          t / "nope.py",
                                    t / "nope.pyc",          t / "nope.pyx",
                                    t / "nope.pyd",          t / "nope.so",
                                    t / "nope.dll",          t / "nope"};
  EXPECT_EQ(probed, expected);
  // Ten paths are reported for eight stats: the one directory test settles both init files and the
  // namespace candidate, since nothing can exist inside a missing directory. Probing the init
  // files separately would raise this count.
  EXPECT_EQ(stats.stat_count.load(), 8u) << "one directory test, two files, five compiled files";
}

TEST(CompiledModuleName, Table) {
  // One dot-free tag may stand between the name and a native extension, so foo.abi3.so gives "foo"
  // but foo.a.b.so, with two middle parts, gives nothing.
  const std::pair<const char *, std::optional<std::string_view>> cases[] = {
      {"foo.cpython-312-darwin.so", "foo"},
      {"foo.abi3.so", "foo"},
      {"foo.cp312-win_amd64.pyd", "foo"},
      {"foo.pyc", "foo"},
      {"foo.dll", "foo"},
      {".so", ""},
      {"foo.cpython-312.pyc", std::nullopt},
      {"foo.a.b.so", std::nullopt},
      {"foo", std::nullopt},
      {"foo.py", std::nullopt},
  };
  for (const auto &[file, module] : cases) EXPECT_EQ(compiled_module_name(file), module) << file;
}

TEST(FindResult, ModulePaths) {
  EXPECT_EQ(FindResult::namespace_package({"/a/ns", "/b/ns"}).module_path(),
            ModulePath::namespace_("/a/ns"));
  EXPECT_EQ(FindResult::regular_package("/a/p/__init__.py", "/a/p").module_path(),
            ModulePath::filesystem("/a/p/__init__.py"));
  EXPECT_EQ(FindResult::stub_file("/a/m.pyi").module_path(), ModulePath::filesystem("/a/m.pyi"));
}

TEST(FindResult, PartialStubPackages) {
  TempTree t;
  t.file("a-stubs/__init__.pyi");
  t.file("a-stubs/py.typed", "partial\n");
  t.file("b/py.typed", "partial\n");
  DirEntryCache cache;
  EXPECT_TRUE(FindResult::regular_package(t / "a-stubs/__init__.pyi", t / "a-stubs")
                  .stub_package_is_partial(cache, nullptr));
  // The first portion has no marker, so this passes only if the search goes on to the second.
  EXPECT_TRUE(
      FindResult::namespace_package({t / "none", t / "b"}).stub_package_is_partial(cache, nullptr));
  EXPECT_FALSE(FindResult::namespace_package({t / "none"}).stub_package_is_partial(cache, nullptr));
  // b/__init__.py is never created: the directory is taken from the init path, and its py.typed
  // alone decides.
  EXPECT_TRUE(FindResult::pkgutil_namespace_package(t / "b/__init__.py", {t / "b"})
                  .stub_package_is_partial(cache, nullptr));
  // The file's own directory `b` is marked partial, yet a single file still answers false.
  EXPECT_FALSE(FindResult::stub_file(t / "b/x.pyi").stub_package_is_partial(cache, nullptr));
}

TEST(PackageHasPyTyped, WalksThePackageChain) {
  TempTree t;
  t.file("a/py.typed");
  t.file("a/b/c.py");
  t.file("a/b/c/__init__.py");
  t.file("top.py");
  t.file("py.typed");
  DirEntryCache cache;
  ModuleName abc = ModuleName::from_str("a.b.c");
  // Three components allow two directories for a file: a/b has no marker, then `a` has one.
  EXPECT_TRUE(package_has_py_typed(abc, FindResult::source_file(t / "a/b/c.py"), cache));
  EXPECT_TRUE(package_has_py_typed(
      abc, FindResult::regular_package(t / "a/b/c/__init__.py", t / "a/b/c"), cache));
  // Only k-1 directories for a file: a.b found as a/b.py tests a alone.
  EXPECT_TRUE(package_has_py_typed(ModuleName::from_str("a.b"),
                                   FindResult::source_file(t / "a/b.py"), cache));
  // Two components allow one directory, a/b; the marker in `a` is one level too far.
  EXPECT_FALSE(package_has_py_typed(ModuleName::from_str("b.c"),
                                    FindResult::source_file(t / "a/b/c.py"), cache))
      << "the walk stops below the marker";
  EXPECT_FALSE(package_has_py_typed(ModuleName::from_str("top"),
                                    FindResult::source_file(t / "top.py"), cache))
      << "a top-level file never has a marker, even with py.typed beside it";
  // The directory does hold a py.typed, so the false answer comes from the namespace kind and not
  // from a missing marker.
  EXPECT_FALSE(package_has_py_typed(ModuleName::from_str("a"),
                                    FindResult::namespace_package({t / "a"}), cache));
}

} // namespace
} // namespace torvane
