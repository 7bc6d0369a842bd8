// The tolk-check input, its manifest files and the fixed source database built from them.

#include "build_system/testing/temp_tree.h"
#include "build_system/tolk_check_db.h"

#include <gtest/gtest.h>

namespace torvane {
namespace {

using testing_support::TempTree;

// Writes the JSON into the tree and reads it back through `read_manifest_files`. A failed read is
// recorded with its error text and yields an empty list, so the calling test runs on.
std::vector<ManifestItem> items(const TempTree &tree, std::string_view name, std::string json) {
  const std::filesystem::path path = tree.file(name, json);
  auto read = read_manifest_files(std::vector<std::filesystem::path>{path});
  EXPECT_TRUE(read.ok()) << (read.ok() ? "" : read.error().alternate());
  return read.ok() ? std::move(read).value() : std::vector<ManifestItem>{};
}

// Renders a handle as `module=path`, so one vector comparison covers module, file and order
// together.
std::vector<std::string> names(const std::vector<Handle> &handles) {
  std::vector<std::string> out;
  for (const Handle &h : handles)
    out.push_back(std::string(h.module().as_str()) + "=" + h.path().as_path().native());
  return out;
}

TEST(TolkCheckInput, ReadsAndRefuses) {
  // The unknown key `extra` is accepted, and a null `typeshed` reads as an absent one.
  auto in = parse_input_file(R"({"dependencies": ["d.json"], "py_version": "3.12", "sources": [],
                                 "typeshed": null, "system_platform": "linux", "extra": 1})");
  ASSERT_TRUE(in.ok());
  EXPECT_FALSE(in.value().typeshed.has_value());
  EXPECT_EQ(parse_input_file(R"({"py_version": "3.12", "sources": [], "system_platform": "x"})")
                .error()
                .message(),
            "missing field `dependencies`");
  // The single element also has the wrong type for a list of paths, yet the length is what gets
  // reported.
  EXPECT_EQ(parse_input_file(R"(["a"])").error().message(),
            "invalid length 1, expected struct InputFile with 5 elements");
  EXPECT_EQ(parse_input_file(R"({"dependencies": [], "dependencies": []})").error().message(),
            "duplicate field `dependencies`");
  EXPECT_FALSE(parse_input_file(R"({"dependencies": [1]})").ok());
}

TEST(TolkCheckManifest, EntriesBecomeItems) {
  TempTree tree;
  // Eight entries give four names: `lib.so`, `noext` and the one-element entry yield no item, and
  // `x/y.py` lies under a `__flattened__` component. `__flattened__x` merely begins with that
  // word, so `x/z.py` stays. A third element in an entry is ignored.
  auto read = items(tree, "m.json", R"([
      ["foo-stubs/__init__.pyi", "out/foo-stubs/__init__.pyi"],
      ["pkg/mod.py", "src/pkg/mod.py", "ignored"],
      ["lib.so", "out/lib.so"], ["noext", "out/noext"], ["nb.ipynb", "out/nb.ipynb"],
      ["x/y.py", "out/deep/__flattened__/x/y.py"], ["x/z.py", "out/__flattened__x/z.py"],
      ["short"]])");
  std::vector<std::string> got;
  for (const ManifestItem &i : read) got.push_back(std::string(i.module_name.as_str()));
  EXPECT_EQ(got, (std::vector<std::string>{"foo", "pkg.mod", "nb", "x.z"}));
  EXPECT_NE(read_manifest_files(std::vector<std::filesystem::path>{tree.file("bad.json", "{}")})
                .error()
                .message()
                .find("failed to parse manifest JSON"),
            std::string::npos);
  // The path is formed without creating the file; the message checked is the outer context, which
  // names it.
  EXPECT_EQ(read_manifest_files(std::vector<std::filesystem::path>{tree / "missing.json"})
                .error()
                .message(),
            "When reading file `" + (tree / "missing.json").native() + "`");
}

TEST(TolkCheckDatabase, PreferencesAndHandles) {
  TempTree tree;
  // `mod.py` and `out/a/b.pyi` are listed ahead of the files expected to win, so list order alone
  // cannot satisfy the lookups below.
  auto sources = items(tree, "s.json", R"([["mod.py", "x/mod.py"], ["mod.pyi", "x/mod.pyi"],
                                           ["a/b/c.py", "root/a/b/c.py"], ["shared.py", "own/shared.py"]])");
  auto deps = items(tree, "d.json", R"([["b.pyi", "out/a/b.pyi"], ["b.pyi", "out/a-stubs/b.pyi"],
                                        ["shared.py", "dep/shared.py"], ["tests/t.py", "dep/tests/t.py"],
                                        ["dep/ok.py", "dep/ok.py"]])");
  const SysInfo sys = SysInfo::new_(PythonVersion(3, 12, 0), PythonPlatform::new_("linux"));
  auto skip_tests = [](ModuleName m) { return m.as_str().find("tests") != std::string_view::npos; };
  auto db = TolkCheckSourceDatabase::from_manifest_items(sources, deps, {}, sys, true, skip_tests);
  auto at = [&](std::string_view m) {
    auto found = db.lookup(ModuleName::from_str(m), nullptr, std::nullopt);
    return found ? found->as_path().native() : std::string("<none>");
  };
  EXPECT_EQ(at("mod"), "x/mod.pyi");
  EXPECT_EQ(at("b"), "out/a-stubs/b.pyi");
  EXPECT_EQ(at("shared"), "own/shared.py");
  // No file is listed for `a`; the answer is the directory above `a/b/c.py` under its import root.
  EXPECT_EQ(at("a"), "root/a");
  EXPECT_TRUE(db.may_contain_module(ModuleName::from_str("a.b")));
  EXPECT_FALSE(db.may_contain_module(ModuleName::from_str("a.c")));
  // Files that lose the lookup are still checked: `mod` and `shared` appear twice, with the
  // preferred file first. `tests.t` is missing because `skip_tests` matches it.
  EXPECT_EQ(
      names(db.modules_to_check()),
      (std::vector<std::string>{"mod=x/mod.pyi", "mod=x/mod.py", "a.b.c=root/a/b/c.py",
                                "shared=own/shared.py", "b=out/a-stubs/b.pyi", "b=out/a/b.pyi",
                                "shared=dep/shared.py", "dep.ok=dep/ok.py"}));
  EXPECT_EQ(db.handle_from_module_path(ModulePath::filesystem("dep/shared.py"))->module().as_str(),
            "shared");
  EXPECT_EQ(db.as_live_source_database(), nullptr);
  // Without dependencies the four source files remain, and the null `skip` is accepted. A
  // dependency's file keeps its handle although it is not checked.
  auto own_only =
      TolkCheckSourceDatabase::from_manifest_items(sources, deps, {}, sys, false, nullptr);
  EXPECT_EQ(own_only.modules_to_check().size(), 4u);
  EXPECT_TRUE(own_only.handle_from_module_path(ModulePath::filesystem("dep/ok.py")).has_value());
}

} // namespace
} // namespace torvane
