/*
 * Checks which file, namespace directory or error a module lookup gives when stub packages,
 * runtime packages, compiled extensions and built-in stubs compete for one name. Most tests build
 * a temporary tree, run the lookup through a small helper and compare debug texts of the actual
 * and expected findings, so that a failure prints both. Some tests add files or flip a context
 * switch between lookups to isolate what changes the answer. Two tests leave the helper aside and
 * call the stubs recommendation and the ancestor-directory search directly.
 */
#include "lib/module/stub_packages.h"

#include "build_system/testing/temp_tree.h"
#include "python_model/testing/module_name.h"

#include <gtest/gtest.h>

namespace torvane {
namespace {

namespace fs = std::filesystem;
using testing_support::TempTree;

using testing_names::m;

// A group of roots (by default one site-packages directory) searched with a fresh cache.
struct Group {
  // Must stay ahead of the roots: members are initialised in declaration order, and the roots'
  // initialiser already creates a directory in this tree.
  TempTree t;
  std::vector<fs::path> roots{t.dir("site")};
  // Handed to the lookup by pointer; find itself does not empty it between calls.
  std::vector<fs::path> namespaces;

  std::optional<ModuleFinding> find(const char *module, const SitePackageContext *site = nullptr,
                                    std::optional<ModuleStyle> style = std::nullopt) {
    // A cache kept across calls could answer from a listing taken before a test added files, as
    // CompiledExtensions does between its two lookups.
    DirEntryCache cache;
    return find_module(m(module), RootSeq(roots), style, nullptr, cache, nullptr, &namespaces,
                       site);
  }
  ModuleFinding file(const char *relative, std::optional<FindError> error = std::nullopt) {
    return ModuleFinding::found(ModulePath::filesystem(t / relative), std::move(error));
  }
};

// An empty result gets a text of its own, so a test that expected a finding fails with readable
// output instead of reading an empty optional.
std::string show(const std::optional<ModuleFinding> &f) {
  return f ? debug_module_finding(*f) : "nothing";
}

TEST(StubPackages, StubPackageBeatsPlainPackage) {
  Group g;
  g.t.file("site/foo-stubs/__init__.pyi");
  g.t.file("site/foo-stubs/bar.pyi");
  g.t.file("site/foo/__init__.py");
  g.t.file("site/foo/bar.py");
  g.t.file("site/foo/only.py");
  EXPECT_EQ(show(g.find("foo")), show(g.file("site/foo-stubs/__init__.pyi")));
  EXPECT_EQ(show(g.find("foo.bar")), show(g.file("site/foo-stubs/bar.pyi")));
  // The stub package lacks this submodule, so the lookup falls through to the runtime package for
  // it, although the parent resolved to the stubs.
  EXPECT_EQ(show(g.find("foo.only")), show(g.file("site/foo/only.py")));
}

TEST(StubPackages, StubDirectoryWithoutInit) {
  Group g;
  g.t.file("site/foo-stubs/x.pyi");
  g.t.file("site/foo/__init__.py");
  EXPECT_EQ(show(g.find("foo")), show(g.file("site/foo/__init__.py")))
      << "a stub directory without init file never hides a real module";

  // With no runtime package at all, the same stub directory does become the answer, as a namespace
  // that carries a missing-source error.
  Group absent;
  absent.t.file("site/foo-stubs/x.pyi");
  EXPECT_EQ(show(absent.find("foo")),
            show(ModuleFinding::found(ModulePath::namespace_(absent.t / "site/foo-stubs"),
                                      FindError::no_source(m("foo")))));
}

TEST(StubPackages, PartialStubDirectoriesOnlyAddPortions) {
  Group g;
  // The marker's content decides the outcome. With it, the lookup finds nothing and both
  // directories are merely collected as portions, the runtime one first; without it, in the second
  // group, the stub directory itself is the namespace found.
  g.t.file("site/foo-stubs/py.typed", "partial\n");
  g.t.file("site/foo-stubs/x.pyi");
  g.t.dir("site/foo");
  // Runs before the next check because this lookup is what fills the collected namespaces.
  EXPECT_EQ(g.find("foo"), std::nullopt);
  EXPECT_EQ(g.namespaces, (std::vector<fs::path>{g.t / "site/foo", g.t / "site/foo-stubs"}));

  Group whole;
  whole.t.file("site/foo-stubs/x.pyi");
  whole.t.dir("site/foo");
  EXPECT_EQ(show(whole.find("foo")),
            show(ModuleFinding::found(ModulePath::namespace_(whole.t / "site/foo-stubs"))));
}

TEST(StubPackages, StubWithoutSource) {
  Group g;
  g.t.file("site/foo-stubs/__init__.pyi");
  EXPECT_EQ(show(g.find("foo")),
            show(g.file("site/foo-stubs/__init__.pyi", FindError::no_source(m("foo")))));
  // A context with nothing set must not change the result obtained without one.
  SitePackageContext site;
  EXPECT_EQ(show(g.find("foo", &site)),
            show(g.file("site/foo-stubs/__init__.pyi", FindError::no_source(m("foo")))));
}

TEST(StubPackages, CompiledExtensions) {
  Group g;
  g.t.file("site/ext.cpython-312-x86_64-linux-gnu.so");
  EXPECT_EQ(show(g.find("ext")), show(ModuleFinding::error(FindError::ignored())));
  // Added to the same tree between two lookups, so the stub alone turns the ignored error into a
  // file. No missing-source error is expected: the compiled extension counts as the source.
  g.t.file("site/ext-stubs/__init__.pyi");
  EXPECT_EQ(show(g.find("ext")), show(g.file("site/ext-stubs/__init__.pyi")));
}

// The built-in stub for a module, as the finder hands it to the site-packages group.
ModuleFinding builtin(const char *relative) {
  return ModuleFinding::found(ModulePath::bundled_typeshed_third_party(relative));
}

TEST(StubPackages, BuiltinStubsForUntypedInstalledPackages) {
  Group g;
  g.t.file("site/yaml/__init__.py");
  // One context is reused with its switches turned on in turn: first the plain stub is expected,
  // then the stub with an install hint, then the hint alone as an error.
  SitePackageContext site{builtin("yaml/__init__.pyi"), false, false};
  EXPECT_EQ(show(g.find("yaml", &site)), show(builtin("yaml/__init__.pyi")));
  site.from_config_file = true;
  EXPECT_EQ(show(g.find("yaml", &site)),
            show(builtin("yaml/__init__.pyi")
                     .with_error(FindError::stubs_package_hint(m("yaml"), "types-PyYAML"))));
  // The config-file switch is still on here, so this also shows that replacing untyped packages
  // takes precedence over returning the stub.
  site.replace_untyped = true;
  EXPECT_EQ(show(g.find("yaml", &site)),
            show(ModuleFinding::error(FindError::stubs_package_hint(m("yaml"), "types-PyYAML"))));

  Group typed;
  typed.t.file("site/yaml/__init__.py");
  typed.t.file("site/yaml/py.typed");
  SitePackageContext plain_site{builtin("yaml/__init__.pyi"), true, false};
  EXPECT_EQ(show(typed.find("yaml", &plain_site)), show(typed.file("site/yaml/__init__.py")))
      << "a typed package wins over the built-in stub";
}

TEST(StubPackages, BuiltinStubsWithoutInstalledPackage) {
  Group g;
  SitePackageContext site{builtin("yaml/__init__.pyi"), false, false};
  EXPECT_EQ(show(g.find("yaml", &site)),
            show(builtin("yaml/__init__.pyi")
                     .with_error(FindError::builtin_stubs_without_source(m("yaml")))));
  // With no package installed, this switch turns a stub with an error into no finding at all.
  site.from_config_file = true;
  EXPECT_EQ(g.find("yaml", &site), std::nullopt);
}

TEST(StubPackages, InstallHintsWithoutBuiltinStubs) {
  Group g;
  g.t.file("site/scipy/__init__.py");
  SitePackageContext site;
  EXPECT_EQ(show(g.find("scipy", &site)),
            show(g.file("site/scipy/__init__.py",
                        FindError::stubs_package_hint(m("scipy"), "scipy-stubs"))));
  site.replace_untyped = true;
  EXPECT_EQ(show(g.find("scipy", &site)),
            show(ModuleFinding::error(FindError::stubs_package_hint(m("scipy"), "scipy-stubs"))));

  Group unknown;
  unknown.t.file("site/untyped/__init__.py");
  // No stubs package is suggested for this name, so replacement yields the ignored error rather
  // than a hint. The typed group below reuses the context and keeps its file.
  SitePackageContext replace{std::nullopt, false, true};
  EXPECT_EQ(show(unknown.find("untyped", &replace)),
            show(ModuleFinding::error(FindError::ignored())));
  Group typed;
  typed.t.file("site/untyped/__init__.py");
  typed.t.file("site/untyped/py.typed");
  EXPECT_EQ(show(typed.find("untyped", &replace)), show(typed.file("site/untyped/__init__.py")));
}

TEST(StubPackages, Suggestions) {
  struct Case {
    const char *module;
    const char *package; // null: none
  };
  // Modules outside the archive's top-level packages are answered without it; a module the
  // archive lacks under one of them, from it.
  for (const Case &c : {Case{"django.db", "django-stubs"}, Case{"yaml", "types-PyYAML"},
                        Case{"yaml.loader", "types-PyYAML"}, Case{"requests", "types-requests"},
                        Case{"no_such_thing", nullptr}, Case{"yamlx", nullptr},
                        Case{"yaml.no_such_module", nullptr}}) {
    // Left empty when a case names no package, so one comparison covers both outcomes. For
    // example, yaml.loader must give types-PyYAML, while yamlx must give none: sharing a prefix is
    // not enough.
    std::optional<ModuleName> want;
    if (c.package != nullptr) want = m(c.package);
    EXPECT_EQ(recommended_stubs_package(m(c.module)), want) << c.module;
  }
}

TEST(StubPackages, DirectoryRelativeFallback) {
  TempTree t;
  t.file("project/helpers.py");
  t.file("project/app/__init__.py");
  t.file("project/app/helpers.py");
  t.dir("project/ns");
  // Nearest directory first. Both hold helpers.py, so getting the outer one proves that the inner
  // directory was skipped, not that it lacked the module.
  std::vector<fs::path> ancestors{t / "project/app", t / "project"};
  // Shared by all three lookups, which works because the tree no longer changes.
  DirEntryCache cache;
  auto found =
      find_relative_to_ancestors(m("helpers"), ancestors, std::nullopt, nullptr, cache, nullptr);
  EXPECT_EQ(show(found), show(ModuleFinding::found(ModulePath::filesystem(t / "project/helpers.py"),
                                                   FindError::relative_fallback(m("helpers")))))
      << "a directory holding __init__.py is never a root";
  auto ns = find_relative_to_ancestors(m("ns"), ancestors, std::nullopt, nullptr, cache, nullptr);
  EXPECT_EQ(show(ns), show(ModuleFinding::found(ModulePath::namespace_(t / "project/ns"),
                                                FindError::relative_fallback(m("ns")))));
  // Asking for the executable style rules out the namespace directory that the previous lookup
  // found.
  EXPECT_EQ(find_relative_to_ancestors(m("ns"), ancestors, ModuleStyle::Executable, nullptr, cache,
                                       nullptr),
            std::nullopt);
}

} // namespace
} // namespace torvane
