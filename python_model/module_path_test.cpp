/*
 * Checks that a `ModulePath` acts as a pair of kind and interned path: both take part in equality
 * and ordering, and the stub test, the `__init__` test, the import root and the printed forms are
 * derived from them. `root_of` is tested by stripping a module name from the end of a path. The
 * tests create no files and work on the spelling of the paths.
 */
#include "python_model/module_path.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace torvane {
namespace {

using Path = std::filesystem::path;

TEST(ModulePath, IdentityAndOrder) {
  auto a = ModulePath::filesystem("/src/a.py");
  // Doubled separators and "." components do not make a different path, and the hash has to agree
  // with that equality.
  EXPECT_EQ(a, ModulePath::filesystem("/src//a.py"));
  EXPECT_EQ(a.hash(), ModulePath::filesystem("/src/./a.py").hash());
  auto m = ModulePath::memory("/src/a.py");
  EXPECT_NE(a, m);
  EXPECT_LT(a, m);
  // Components are compared, not text: "a" comes before "a.b", although as characters '.' (0x2E)
  // sorts below '/' (0x2F).
  EXPECT_LT(ModulePath::filesystem("/a/b"), ModulePath::filesystem("/a.b"));
  // The kind decides before the path is looked at, so "/z" as a file precedes "/a" as a namespace.
  EXPECT_LT(ModulePath::filesystem("/z"), ModulePath::namespace_("/a"));
}

TEST(ModulePath, InterfaceAndInit) {
  for (const char *p : {"a/b.pyi"}) EXPECT_TRUE(ModulePath::filesystem(p).is_interface()) << p;
  // The dot in ".pyi" is the name's first character, so that file has no extension; the match is
  // also case-sensitive and looks at the last extension only.
  for (const char *p : {"a/b.py", "a/.pyi", "a/b.PYI", "a/b.pyi.bak"}) {
    EXPECT_FALSE(ModulePath::filesystem(p).is_interface()) << p;
  }
  EXPECT_EQ(ModulePath::filesystem("a/b.pyi").style(), ModuleStyle::Interface);
  EXPECT_EQ(module_style_of_path("x.py"), ModuleStyle::Executable);
  // Only a normal last component names the file: "." inside a path is skipped, ".." and a
  // trailing separator leave none.
  for (const char *p : {"/b.pyi", "a/b.pyi/.", "a//b.pyi/./.", "..pyi", "a/..pyi"}) {
    // Calls the free function directly, so the exact spelling is judged without being interned
    // first. "..pyi" counts as a stub because its last dot is the second character, leaving the
    // stem ".".
    EXPECT_EQ(module_style_of_path(p), ModuleStyle::Interface) << p;
  }
  for (const char *p : {"", ".", "/", ".pyi", "/.pyi", "a/b.pyi/", "a/b.pyi/..", "/.", "./."}) {
    EXPECT_EQ(module_style_of_path(p), ModuleStyle::Executable) << p;
  }
  EXPECT_TRUE(ModulePath::filesystem("pkg/__init__.py").is_init());
  EXPECT_TRUE(ModulePath::filesystem("pkg/__init__.pyi").is_init());
  EXPECT_TRUE(ModulePath::filesystem("pkg/__init__").is_init());
  EXPECT_FALSE(ModulePath::filesystem("pkg/__init__x.py").is_init());
}

TEST(ModulePath, RootOf) {
  auto n = [](const char *s) { return ModuleName::from_str(s); };
  auto f = [](const char *p) { return ModulePath::filesystem(p); };
  // The extension goes first, then c, b and a are matched from the end, which leaves "/r".
  EXPECT_EQ(f("/r/a/b/c.py").root_of(n("a.b.c")), Path("/r"));
  EXPECT_EQ(f("/r/a/b/c.py").root_of(n("a.x.c")), std::nullopt);
  EXPECT_EQ(f("/r/a/b/c.py").root_of(n("c")), Path("/r/a/b"));
  EXPECT_EQ(f("/proj/src/pkg/__init__.py").root_of(n("pkg")), Path("/proj/src"));
  // "pkg-stubs" is accepted for "pkg" because it is the name's first component; "bar-stubs" below
  // stands second and is refused.
  EXPECT_EQ(f("/site/pkg-stubs/mod.pyi").root_of(n("pkg.mod")), Path("/site"));
  EXPECT_EQ(f("/r/foo-stubs/bar/baz.pyi").root_of(n("foo.bar.baz")), Path("/r"));
  EXPECT_EQ(f("/r/foo/bar-stubs/baz.pyi").root_of(n("foo.bar.baz")), std::nullopt);
  EXPECT_EQ(ModulePath::bundled_typeshed("os/path.pyi").root_of(n("os.path")), std::nullopt);
  // The name uses up the whole path, so the root is the empty path, which is distinct from
  // nullopt.
  EXPECT_EQ(ModulePath::bundled_third_party("foo/__init__.pyi").root_of(n("foo")), Path(""));
}

TEST(ModulePath, PrintedForms) {
  EXPECT_EQ(ModulePath::memory("/w/a.py").to_string(), "in-memory /w/a.py");
  EXPECT_EQ(ModulePath::bundled_typeshed("os/path.pyi").to_string(),
            "bundled /crates/torvane_bundled/third_party/typeshed/stdlib/os/path.pyi");
  EXPECT_EQ(ModulePath::bundled_typeshed_third_party("six/__init__.pyi").to_string(),
            "bundled /crates/torvane_bundled/third_party/typeshed/stubs/six/__init__.pyi");
  EXPECT_EQ(ModulePath::bundled_third_party("x.pyi").to_string(),
            "bundled /crates/torvane_bundled/third_party/stubs/x.pyi");
  EXPECT_EQ(ModulePath::filesystem("/src/a.py").debug(), "ModulePath(FileSystem(/src/a.py))");
  EXPECT_EQ(fmt::format("{}", ModulePath::namespace_("/src/pkg")), "/src/pkg");
  auto json = ModulePath::filesystem("/src/a.py").to_json();
  ASSERT_TRUE(json.ok());
  EXPECT_EQ(*json, nlohmann::json::parse(R"({"FileSystem": "/src/a.py"})"));
  // The JSON form fails on a byte that is not UTF-8, whereas the display form below still
  // succeeds.
  auto bad = ModulePath::filesystem("/src/\xFF.py").to_json();
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "path contains invalid UTF-8 characters");
  // Shown as it is, the stray byte escaped.
  EXPECT_EQ(ModulePath::filesystem("/src/\xFF.py").to_string(), "/src/\\xFF.py");
}

} // namespace
} // namespace torvane
