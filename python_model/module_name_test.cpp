/*
 * Checks interned module names from three sides: identity and printed forms, the arithmetic of
 * splitting, appending and relative imports, and names worked out from file paths. Since `==`
 * compares handles, an expected name built with `from_str` also shows that both routes reach the
 * same interned text. Two sets of path rules are covered and they disagree:
 * `from_relative_path_with_extra_extensions` accepts "my-pkg" and a bare `__init__.py`, while
 * `path_to_module` answers nullopt for both. Interned texts last as long as the process, so the
 * tests share them.
 */
#include "python_model/module_name.h"

#include "ordered_containers/sip_hash.h"
#include "ordered_containers/small_map.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace torvane {
namespace {

using Path = std::filesystem::path;

TEST(ModuleName, InterningAndForms) {
  auto a = ModuleName::from_str("a.b");
  EXPECT_EQ(a, ModuleName::from_str("a.b"));
  // Comparing addresses instead of characters shows that both factories end at one stored string;
  // equal but separate copies would fail here.
  EXPECT_EQ(a.as_str().data(), ModuleName::from_string(std::string("a.b")).as_str().data());
  EXPECT_NE(a, ModuleName::from_str("a.c"));
  EXPECT_EQ(ModuleName::from_name(py::Name("a.b")), a);
  auto empty = ModuleName::from_str("");
  EXPECT_EQ(fmt::format("{}", empty), ".");
  EXPECT_EQ(fmt::format("[{:>5}]", ModuleName::from_str("ab")), "[   ab]");
  EXPECT_EQ(empty.to_json(), nlohmann::json(""));
  EXPECT_EQ(empty.components(), std::vector<std::string_view>{""});
  EXPECT_EQ(a.debug(), "ModuleName(\"a.b\")");
  // The hash depends on the text and not on the pointer, so it can be recomputed from the
  // characters alone.
  EXPECT_EQ(a.stored_hash(), sip_hash13_str("a.b"));
  SmallMap<ModuleName, int> table;
  table.insert(a, 1);
  // ASSERT and not EXPECT, because the next line dereferences the pointer and a failed lookup has
  // to end the test first.
  ASSERT_NE(table.get(ModuleName::from_str("a.b")), nullptr);
  EXPECT_EQ(*table.get(ModuleName::from_str("a.b")), 1);
  EXPECT_EQ(a.debug(true), "ModuleName(\n    \"a.b\",\n)");
  // The outer parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ((ModuleNameWithKind{a, ModuleNameKind::Fallback}.debug()),
            "ModuleNameWithKind { name: ModuleName(\"a.b\"), kind: Fallback }");
}

TEST(ModuleName, OrderingAndComponents) {
  auto n = [](const char *s) { return ModuleName::from_str(s); };
  EXPECT_LT(n("a"), n("a.b"));
  // '.' (0x2E) sorts below the letters, so at the second character "a.b" comes before "ab".
  EXPECT_LT(n("a.b"), n("ab"));
  EXPECT_LT(n("ab"), n("b"));
  EXPECT_EQ(n("a..b").components(), (std::vector<std::string_view>{"a", "", "b"}));
  EXPECT_EQ(n(".a").components(), (std::vector<std::string_view>{"", "a"}));
  EXPECT_EQ(n("a.b.c").first_component(), "a");
  EXPECT_EQ(n("").first_component(), "");
  EXPECT_EQ(n("").append("x"), n(".x"));
  EXPECT_EQ(n("a").append("x"), n("a.x"));
  EXPECT_EQ(n("a.b.c.d.e.f").components(),
            (std::vector<std::string_view>{"a", "b", "c", "d", "e", "f"}));
}

// Joined names of every length round the point where the join moves off the stack: each is
// the name interned from the whole text, whether that was interned before or not.
TEST(ModuleName, AppendedNamesOfAnyLength) {
  // The joined text has `length` + 1 + 0, 1 or 27 characters, so the totals run from 2 to 421.
  for (size_t length = 1; length < 400; length += 7) {
    const std::string base(length, 'p');
    for (const std::string_view name : {std::string_view(""), std::string_view("q"),
                                        std::string_view("quite_a_long_submodule_name")}) {
      const std::string whole = base + "." + std::string(name);
      // This append runs before `whole` is interned, so it meets a new text; the repeated append
      // below meets one already stored. Interning `whole` earlier would lose the first case.
      const ModuleName fresh = ModuleName::from_str(base).append(name);
      EXPECT_EQ(fresh.as_str(), whole);
      EXPECT_EQ(fresh, ModuleName::from_str(whole));
      EXPECT_EQ(ModuleName::from_str(base).append(name), fresh);
      EXPECT_EQ(fresh.stored_hash(), sip_hash13_str(whole));
    }
  }
}

TEST(ModuleName, RelativeImports) {
  auto ab = ModuleName::from_str("a.b");
  auto rel = [&](bool is_init, uint32_t dots, std::optional<std::string_view> suffix) {
    return ModuleName::new_maybe_relative(ab, is_init, dots, suffix);
  };
  // In an ordinary module the first dot drops the module's own name: "a.b" becomes "a", a second
  // dot leaves the empty name, and a third has nothing left to drop, which gives nullopt.
  EXPECT_EQ(rel(false, 1, std::nullopt), ModuleName::from_str("a"));
  EXPECT_EQ(rel(false, 1, "x"), ModuleName::from_str("a.x"));
  EXPECT_EQ(rel(false, 2, std::nullopt), ModuleName::from_str(""));
  EXPECT_EQ(rel(false, 3, std::nullopt), std::nullopt);
  // For a package `__init__` the name is already the package, so the first dot drops nothing: one
  // dot stays at "a.b" and two give "a".
  EXPECT_EQ(rel(true, 1, "x"), ModuleName::from_str("a.b.x"));
  EXPECT_EQ(rel(true, 2, std::nullopt), ModuleName::from_str("a"));
  // With no dots the suffix is absolute and `self` plays no part; with no suffix either, the
  // result is `self`.
  EXPECT_EQ(rel(false, 0, "x.y"), ModuleName::from_str("x.y"));
  EXPECT_EQ(rel(false, 0, std::nullopt), ab);
}

TEST(ModuleName, FromRelativePaths) {
  auto name = [](const char *p) {
    return ModuleName::from_relative_path_with_extra_extensions(Path(p));
  };
  EXPECT_EQ(name("a/b/__init__.pyi").value(), ModuleName::from_str("a.b"));
  EXPECT_EQ(name("x/__init__.py").value(), ModuleName::from_str("x"));
  EXPECT_EQ(name("__init__.py").value(), ModuleName::from_str(""));
  EXPECT_EQ(name("nb/analysis.ipynb").value(), ModuleName::from_str("nb.analysis"));
  EXPECT_EQ(name("my-pkg/x.py").value(), ModuleName::from_str("my-pkg.x"));
  // Only the last extension comes off, and the dot left in "b.c" then reads as a separator between
  // components.
  EXPECT_EQ(name("a/b.c.py").value(), ModuleName::from_str("a.b.c"));
  auto pyw = name("a/b.pyw");
  // ASSERT ends the test if a name did come back, so `error()` is read from a failed result.
  ASSERT_FALSE(pyw.ok());
  EXPECT_EQ(pyw.error().message(), "invalid source file extension (file name: `b.pyw`");
  auto readme = name("a/README");
  ASSERT_FALSE(readme.ok());
  EXPECT_EQ(readme.error().message(), "invalid source file extension (file name: `README`");
  // The '/' also ends the hex escape; a hex digit right after \xFF would be taken as part of it.
  auto bad = name("a/\xFF/b.py");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "path component is not UTF-8 encoded: `\"\\xFF\"`");
}

// A path and root made of plain names are compared as text; the same path with a "." after
// the root is compared component by component. Both give the same name.
TEST(ModuleName, FromImportRootsAsTextAndAsComponents) {
  struct Case {
    const char *path;
    std::vector<Path> roots;
    std::vector<std::string> extra;
    std::optional<const char *> name;
  };
  // "/roo" is a prefix of the text but not of the components, so "/root/pkg" is the root that
  // matches and leaves "mod". A dotted directory ("a.b") gives no name, while a dotted file stem
  // ("m.tar") is kept. Listing "ipynb" as an extra extension turns "a.nb" into "a.nb.ipynb".
  const Case cases[] = {
      {"/root/pkg/mod.py", {"/root"}, {}, "pkg.mod"},
      {"/root/pkg/mod.py", {"/root/"}, {}, "pkg.mod"},
      {"/root/pkg/mod.py", {"/other", "/root"}, {}, "pkg.mod"},
      {"/root/pkg/mod.py", {"/roo", "/root/pkg"}, {}, "mod"},
      {"/root/pkg/mod.py", {"/"}, {}, "root.pkg.mod"},
      {"/root/pkg/__init__.py", {"/root"}, {}, "pkg"},
      {"/root/pkg/__init__.pyi", {"/root"}, {}, "pkg"},
      {"/root/__init__.py", {"/root"}, {}, std::nullopt},
      {"/root", {"/root"}, {}, std::nullopt},
      {"/rootx/a.py", {"/root"}, {}, std::nullopt},
      {"/root/a.py", {"root"}, {}, std::nullopt},
      {"root/pkg/m.py", {"root"}, {}, "pkg.m"},
      {"root/pkg/m.py", {"/root"}, {}, std::nullopt},
      {"/root/pkg-stubs/m.pyi", {"/root"}, {}, "pkg.m"},
      {"/root/a.b/m.py", {"/root"}, {}, std::nullopt},
      {"/root/a/m.tar.py", {"/root"}, {}, "a.m.tar"},
      {"/root/a/m", {"/root"}, {}, "a.m"},
      {"/root/a/1m.py", {"/root"}, {}, std::nullopt},
      {"/root/a/nb.ipynb", {"/root"}, {"ipynb"}, "a.nb.ipynb"},
      {"/root/a/nb.ipynb", {"/root"}, {}, "a.nb"},
      {"/root/a/.hidden.py", {"/root"}, {}, std::nullopt},
      {"/root/a/\xFF.py", {"/root"}, {}, std::nullopt},
  };
  for (const Case &c : cases) {
    // nullopt means no module at all and is not equal to the empty name.
    const std::optional<ModuleName> want =
        c.name ? std::optional<ModuleName>(ModuleName::from_str(*c.name)) : std::nullopt;
    EXPECT_EQ(ModuleName::from_path_impl(c.path, c.roots, c.extra), want) << c.path;
    // The same file named with a "." component after each root that is a prefix of it.
    for (const Path &root : c.roots) {
      // Works on a copy with trailing slashes trimmed, so "/root/" and "/root" build the same
      // twin; the size check in the loop keeps "/" whole.
      std::string r = root.native();
      while (r.size() > 1 && r.back() == '/') r.pop_back();
      const std::string path = c.path;
      // The added "/" demands a whole component, so "/roo" is skipped for "/root/pkg/mod.py".
      // `rfind` with position 0 matches at the start only.
      if (r == "/" || path.rfind(r + "/", 0) != 0) continue;
      // The remainder starts with its own slash: "/root/pkg/mod.py" under "/root" becomes
      // "/root/./pkg/mod.py".
      const std::string twin = r + "/." + path.substr(r.size());
      EXPECT_EQ(ModuleName::from_path_impl(twin, c.roots, c.extra), want) << twin;
    }
  }
}

TEST(ModuleName, FromImportRoots) {
  const std::vector<std::string> none;
  const std::vector<Path> roots = {"/other", "/root"};
  EXPECT_EQ(ModuleName::from_path_impl("/root/pkg/mod.py", roots, none),
            ModuleName::from_str("pkg.mod"));
  const std::vector<Path> ro = {"/ro"};
  EXPECT_EQ(ModuleName::from_path_impl("/root/pkg/mod.py", ro, none), std::nullopt);
  auto p2m = [&](const char *p) { return path_to_module(Path(p), none); };
  EXPECT_EQ(p2m("pkg-stubs/__init__.pyi"), ModuleName::from_str("pkg"));
  EXPECT_EQ(p2m("requests-stubs/api.pyi"), ModuleName::from_str("requests.api"));
  EXPECT_EQ(p2m("foo-stubs.pyi"), ModuleName::from_str("foo"));
  EXPECT_EQ(p2m("__init__.py"), std::nullopt);
  EXPECT_EQ(p2m("my-pkg/mod.py"), std::nullopt);
  EXPECT_EQ(p2m("pkg/1mod.py"), std::nullopt);
  EXPECT_EQ(p2m("a/b.c.py"), ModuleName::from_str("a.b.c"));
  // For an `__init__` file the directory supplies the last name and loses the text after its dot,
  // so "pkg.old" becomes "pkg".
  EXPECT_EQ(p2m("pkg.old/__init__.py"), ModuleName::from_str("pkg"));
  const std::vector<std::string> thrift = {"thrift"};
  // Extra extensions are listed without the dot. A listed one stays in the name, so "b.thrift"
  // adds two components.
  EXPECT_EQ(path_to_module("a/b.thrift", thrift), ModuleName::from_str("a.b.thrift"));
}

} // namespace
} // namespace torvane
