/*
 * Checks module resolution end to end against real files in temporary trees. Most tests build a
 * `Project`, adjust its configuration in a callback that runs before completion, and compare
 * findings as debug text, so the path and any attached error are checked together. Lookups through
 * `Project` use a new directory cache per call; the threading test shares one on purpose. One test
 * asks the interpreter of the machine instead and skips itself when the package it needs is
 * absent.
 */
#include "lib/module/finder.h"

#include "build_system/testing/temp_tree.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace torvane {
namespace {

namespace fs = std::filesystem;
using testing_support::TempTree;

ModuleName m(const char *text) { return ModuleName::from_str(text); }

ModuleWildcards wildcards(std::initializer_list<const char *> patterns) {
  ModuleWildcards out;
  for (const char *p : patterns) out.push_back(ModuleWildcard::new_(p).value());
  return out;
}

// A project directory with a completed configuration (no interpreter is run).
struct Project {
  // The tree must be declared first: `root` and `site` are created from it in declaration order,
  // and it is destroyed after them.
  TempTree t;
  fs::path root = t.dir("project");
  fs::path site = t.dir("site-packages");
  ConfigFile config;

  // `setup` adjusts the configuration before it is completed.
  explicit Project(std::function<void(Project &)> setup = nullptr,
                   PythonVersion version = PythonVersion(3, 12, 0)) {
    config = ConfigFile::default_();
    // Keeps the results independent of any Python installed on the machine running the test.
    config.interpreters.skip_interpreter_query = true;
    config.python_environment.python_version = version;
    config.python_environment.python_platform = PythonPlatform::new_("linux");
    config.python_environment.site_package_path = PathList{site};
    config.import_root = root;
    // Runs after the defaults, so it can override or clear them, and before completion, so
    // completion sees the final values and the files already on disk.
    if (setup) setup(*this);
    (void)config.configure_at(root);
  }

  ModuleFinding find(const char *module, const ModulePath *origin = nullptr,
                     FindMode mode = FindMode::standard(),
                     std::vector<fs::path> *probed = nullptr) {
    // A new cache for each lookup keeps directory listings from one call out of the next.
    DirEntryCache cache;
    return find_import_with_mode(config, m(module), mode, cache, origin, probed, nullptr);
  }
  std::string show(const char *module, const ModulePath *origin = nullptr,
                   FindMode mode = FindMode::standard()) {
    return debug_module_finding(find(module, origin, mode));
  }
};

// Expected values go through the same formatter as actual ones, so a change in the debug format
// does not break the comparisons.
std::string found(const ModulePath &path) {
  return debug_module_finding(ModuleFinding::found(path));
}
// A finding may carry an error as well as a path: the module resolves, with a warning attached.
std::string found(const ModulePath &path, FindError error) {
  return debug_module_finding(ModuleFinding::found(path, std::move(error)));
}
std::string ignored() { return debug_module_finding(ModuleFinding::error(FindError::ignored())); }

TEST(Finder, StandardLibraryAcrossPythonVersions) {
  // The versions sit on both sides of two changes: 3.8 has only `asyncore`, 3.11 has both modules,
  // and 3.12 and 3.13 have only `tomllib`.
  for (uint32_t minor : {8u, 11u, 12u, 13u}) {
    Project p(nullptr, PythonVersion(3, minor, 0));
    EXPECT_EQ(p.show("os"), found(ModulePath::bundled_typeshed("os/__init__.pyi"))) << minor;
    // `from collections.abc import Mapping` imports the module collections.abc.
    EXPECT_EQ(p.show("collections.abc"),
              found(ModulePath::bundled_typeshed("collections/abc.pyi")));
    EXPECT_EQ(p.find("tomllib").is_finding(), minor >= 11) << minor;
    EXPECT_EQ(p.find("asyncore").is_finding(), minor <= 11) << minor;
  }
}

TEST(Finder, MissingModuleListsWhereItLooked) {
  Project p([](Project &p) {
    // Only the source label is set; it supplies the "from config in" part of the heading.
    p.config.source = ConfigSource::file(p.root / "torvane.toml");
    p.config.search_path = {p.root / "lib"};
    fs::create_directories(p.root / "lib");
  });
  ModuleFinding numpy = p.find("numpy");
  ASSERT_TRUE(numpy.is_error());
  const FindError &error = *numpy.error();
  EXPECT_EQ(error.kind(), FindErrorKind::NotFound);
  // The heading comes first, then one line per location that is not empty, in search order.
  std::vector<std::string> expected = {
      fmt::format("Looked in these locations (from config in `{}`):",
                  path_display(p.root / "torvane.toml")),
      fmt::format("Search path (from config file): [\"{}\"]", path_display(p.root / "lib")),
      fmt::format("Import root (inferred from project layout): \"{}\"", path_display(p.root)),
      fmt::format("Site packages path from user: [\"{}\"]", path_display(p.site)),
  };
  EXPECT_EQ(error.lines(), expected);

  // The site-package list is set to an empty list, not reset, because the finder requires it to
  // have a value. With no location left, the message is the heading alone.
  Project bare([](Project &p) {
    p.config.import_root.reset();
    p.config.python_environment.site_package_path = PathList{};
  });
  EXPECT_EQ(bare.find("numpy").error()->lines(),
            std::vector<std::string>{"No search path or site package path"});
}

TEST(Finder, YamlFromTheBuiltinStubs) {
  // Not installed: the built-in stubs, with a warning that the package itself is missing.
  Project absent;
  EXPECT_EQ(absent.show("yaml"),
            found(ModulePath::bundled_typeshed_third_party("yaml/__init__.pyi"),
                  FindError::builtin_stubs_without_source(m("yaml"))));
  // With a configuration file, a missing package is not found.
  Project configured(
      [](Project &p) { p.config.source = ConfigSource::file(p.root / "torvane.toml"); });
  // The same absent package as above; only the kind of configuration source differs.
  EXPECT_EQ(configured.find("yaml").error()->kind(), FindErrorKind::NotFound);

  // Installed without types: the built-in stubs stand in.
  auto install = [](Project &p) {
    // A package with sources but no type information, the case in which built-in stubs may stand
    // in.
    TempTree::file_in(p.site / "yaml/__init__.py", "# PyYAML\n");
    TempTree::file_in(p.site / "yaml/loader.py", "");
  };
  Project installed(install);
  EXPECT_EQ(installed.show("yaml"),
            found(ModulePath::bundled_typeshed_third_party("yaml/__init__.pyi")));
  EXPECT_EQ(installed.show("yaml.loader"),
            found(ModulePath::bundled_typeshed_third_party("yaml/loader.pyi")));
  Project installed_configured([&](Project &p) {
    install(p);
    p.config.source = ConfigSource::file(p.root / "torvane.toml");
  });
  // The stub still answers, but a project with a configuration file is also told which stub
  // package to install.
  EXPECT_EQ(installed_configured.show("yaml"),
            found(ModulePath::bundled_typeshed_third_party("yaml/__init__.pyi"),
                  FindError::stubs_package_hint(m("yaml"), "types-PyYAML")));
  // Asking for sources skips the built-in stubs; the source comes with the install hint.
  EXPECT_EQ(installed.show("yaml", nullptr, FindMode::prefer_executable(false)),
            found(ModulePath::filesystem(installed.site / "yaml/__init__.py"),
                  FindError::stubs_package_hint(m("yaml"), "types-PyYAML")));
}

// The system interpreter is asked for its site packages; Debian's python3-yaml ships PyYAML
// without type information, so the built-in stubs answer for it.
TEST(Finder, YamlInstalledForTheSystemInterpreter) {
  TempTree t;
  // Interpreter queries stay enabled here, unlike in `Project`, so the outcome depends on the
  // machine.
  ConfigFile config = ConfigFile::default_();
  (void)config.configure_at(t.root());
  fs::path installed;
  for (const fs::path &dir : config.python_environment.interpreter_site_package_path) {
    if (fs::exists(dir / "yaml/__init__.py")) installed = dir / "yaml/__init__.py";
  }
  // Without an installed copy there is nothing to compare with, so the test is skipped instead of
  // failed.
  if (installed.empty()) GTEST_SKIP() << "no interpreter with PyYAML installed";
  DirEntryCache cache;
  ModuleFinding yaml = find_import_with_mode(config, m("yaml"), FindMode::standard(), cache,
                                             nullptr, nullptr, nullptr);
  EXPECT_EQ(debug_module_finding(yaml),
            found(ModulePath::bundled_typeshed_third_party("yaml/__init__.pyi")));
  ModuleFinding source = find_import_with_mode(
      config, m("yaml"), FindMode::prefer_executable(false), cache, nullptr, nullptr, nullptr);
  ASSERT_TRUE(source.finding());
  // Only the path is compared, so an install hint attached to the finding makes no difference.
  EXPECT_EQ(source.finding()->as_path(), installed);
}

TEST(Finder, LocalPackagesBesideTheImportingFile) {
  Project p([](Project &p) {
    TempTree::file_in(p.root / "app/__init__.py", "");
    TempTree::file_in(p.root / "app/util.py", "");
    TempTree::file_in(p.root / "app/main.py", "");
    TempTree::file_in(p.root / "scripts/tool.py", "");
    TempTree::file_in(p.root / "scripts/helpers.py", "");
    p.config.source = ConfigSource::file(p.root / "torvane.toml");
    // Has to be set before completion, and turns on the walk up from the importing file's
    // directory.
    p.config.enable_fallback_search_path = true;
  });
  ModulePath main = ModulePath::filesystem(p.root / "app/main.py");
  // Resolved from the import root, so the importing file plays no part.
  EXPECT_EQ(p.show("app.util", &main), found(ModulePath::filesystem(p.root / "app/util.py")));
  ModulePath tool = ModulePath::filesystem(p.root / "scripts/tool.py");
  // No `helpers` exists directly under the root. The walk starts in `scripts`, the directory of
  // the importing file, and the attached error records that the fallback was used.
  EXPECT_EQ(p.show("helpers", &tool), found(ModulePath::filesystem(p.root / "scripts/helpers.py"),
                                            FindError::relative_fallback(m("helpers"))));
  EXPECT_EQ(p.find("helpers").error()->kind(), FindErrorKind::NotFound)
      << "without an importing file there is no relative fallback";
}

TEST(Finder, ConfiguredWildcards) {
  Project p([](Project &p) {
    TempTree::file_in(p.root / "fast.py", "");
    // `builtins` is listed on purpose, to show that the wildcard has no effect on it.
    p.config.root.replace_imports_with_any = wildcards({"fast", "builtins"});
    p.config.root.ignore_missing_imports = wildcards({"missing.*"});
  });
  EXPECT_EQ(p.show("fast"), ignored());
  // The same module and the same wildcard, but this mode skips the replacement step, so the file
  // in the import root is reached.
  EXPECT_EQ(p.show("fast", nullptr, FindMode::including_replaced(ModuleStyle::Executable, false)),
            found(ModulePath::filesystem(p.root / "fast.py")));
  EXPECT_EQ(p.show("builtins"), found(ModulePath::bundled_typeshed("builtins.pyi")))
      << "builtins is never replaced";
  // `missing.sub` matches `missing.*` and is silenced once every source has failed; `present.sub`
  // matches no pattern and stays an ordinary miss.
  EXPECT_EQ(p.show("missing.sub"), ignored());
  EXPECT_EQ(p.find("present.sub").error()->kind(), FindErrorKind::NotFound);
}

TEST(Finder, OrderOfSources) {
  Project p([](Project &p) {
    // `a` exists as a source in the import root and twice as a stub in site packages. Stubs win
    // only within a group, so the source is expected.
    TempTree::file_in(p.root / "a.py", "");
    TempTree::file_in(p.site / "a.pyi", "");
    TempTree::file_in(p.site / "a-stubs/__init__.pyi", "");
    // A directory without `__init__.py` in the earlier group, against a regular package in the
    // later one.
    fs::create_directories(p.root / "ns");
    TempTree::file_in(p.site / "ns/__init__.py", "");
    fs::create_directories(p.root / "only_ns");
    // A compiled extension with no stub beside it, which ends the search as ignored.
    TempTree::file_in(p.root / "ext.cpython-312-x86_64-linux-gnu.so", "");
    TempTree::file_in(p.root / "os.py", "");
  });
  EXPECT_EQ(p.show("a"), found(ModulePath::filesystem(p.root / "a.py")))
      << "the earlier group wins";
  EXPECT_EQ(p.show("ns"), found(ModulePath::filesystem(p.site / "ns/__init__.py")))
      << "a namespace directory never ends the search";
  EXPECT_EQ(p.show("only_ns"), found(ModulePath::namespace_(p.root / "only_ns")));
  // Any preference skips the namespace step, so the directory that answered the previous lookup is
  // no longer accepted.
  EXPECT_EQ(p.find("only_ns", nullptr, FindMode::prefer_executable(false)).error()->kind(),
            FindErrorKind::NotFound);
  EXPECT_EQ(p.show("ext"), ignored());
  EXPECT_EQ(p.show("os"), found(ModulePath::filesystem(p.root / "os.py")))
      << "the search roots come before the standard library";
}

TEST(Finder, ImportsFromInsideTheStandardLibraryStubs) {
  Project p(nullptr, PythonVersion(3, 12, 0));
  ModulePath stub = ModulePath::bundled_typeshed("asyncio/__init__.pyi");
  // `asyncore` is outside the range of Python 3.12, but an importing file that is itself a
  // built-in stub is looked up without the version filter.
  EXPECT_TRUE(p.find("asyncore", &stub).is_finding());
  EXPECT_FALSE(p.find("asyncore").is_finding());
}

TEST(Finder, CustomTypeshed) {
  Project p(
      [](Project &p) {
        fs::path typeshed = p.t.dir("typeshed");
        // At Python 3.3, `asyncio: 3.4-` is out of range and `os: 3.0-` is in range. The `asyncio`
        // files exist below, so only the version filter can make them unfindable.
        TempTree::file_in(typeshed / "stdlib/VERSIONS", "asyncio: 3.4-\nos: 3.0-\n");
        TempTree::file_in(typeshed / "stdlib/asyncio/__init__.pyi", "");
        TempTree::file_in(typeshed / "stdlib/asyncio/tasks.pyi", "");
        TempTree::file_in(typeshed / "stdlib/os/__init__.pyi", "");
        p.config.typeshed_path = typeshed;
      },
      PythonVersion(3, 3, 0));
  fs::path typeshed = p.t / "typeshed";
  EXPECT_EQ(p.find("asyncio.tasks").error()->kind(), FindErrorKind::NotFound)
      << "excluded by its parent's range, and the built-in stubs are not consulted";
  EXPECT_EQ(p.show("os"), found(ModulePath::filesystem(typeshed / "stdlib/os/__init__.pyi")));
  // The custom tree has no `sys`, and its presence rules out the built-in one.
  EXPECT_EQ(p.find("sys").error()->kind(), FindErrorKind::NotFound);
}

TEST(Finder, ExtraFileExtensions) {
  Project p([](Project &p) {
    TempTree::file_in(p.root / "a.conf", "");
    // The directory is named `class`, which an import cannot spell, so the module name uses
    // `class_`.
    TempTree::file_in(p.root / "x/class/y.conf", "");
    // Both a stub and a plain file exist for `b.conf`; the stub is expected.
    TempTree::file_in(p.root / "b.conf.pyi", "");
    TempTree::file_in(p.root / "b.conf", "");
    p.config.extra_file_extensions = {"conf"};
  });
  EXPECT_EQ(p.show("a.conf"), found(ModulePath::filesystem(p.root / "a.conf")));
  EXPECT_EQ(p.show("b.conf"), found(ModulePath::filesystem(p.root / "b.conf.pyi")));
  EXPECT_EQ(p.show("x.class_.y.conf"), found(ModulePath::filesystem(p.root / "x/class/y.conf")));
  std::vector<fs::path> probed;
  // The two probes checked are the ends of the name split: `q/r.conf.pyi` treats `q` as a
  // directory, and `q.r.conf` puts the whole name in the file.
  EXPECT_FALSE(p.find("q.r.conf", nullptr, FindMode::standard(), &probed).is_finding());
  EXPECT_NE(std::find(probed.begin(), probed.end(), p.root / "q/r.conf.pyi"), probed.end());
  EXPECT_NE(std::find(probed.begin(), probed.end(), p.root / "q.r.conf"), probed.end());
  // A lone extension has no stem, so the extension step gives up at once.
  EXPECT_EQ(p.find("conf").error()->kind(), FindErrorKind::NotFound);
}

TEST(Finder, ExecutablePreference) {
  Project p([](Project &p) {
    fs::path stdlib = p.t.dir("python-stdlib");
    TempTree::file_in(stdlib / "os.py", "");
    p.config.python_environment.interpreter_stdlib_path = {stdlib};
  });
  // Executable requests skip the built-in stubs, and without the flag the interpreter's own
  // sources are not searched either, so nothing is left to find.
  EXPECT_EQ(p.find("os", nullptr, FindMode::prefer_executable(false)).error()->kind(),
            FindErrorKind::NotFound);
  EXPECT_EQ(p.show("os", nullptr, FindMode::prefer_executable(true)),
            found(ModulePath::filesystem(p.t / "python-stdlib/os.py")));
}

TEST(Finder, ThreadsSharingOneCacheAgree) {
  Project p([](Project &p) {
    for (int i = 0; i < 20; ++i) {
      TempTree::file_in(p.root / fmt::format("pkg{}/__init__.py", i), "");
      TempTree::file_in(p.site / fmt::format("dist{}/mod.py", i), "");
    }
  });
  // The names cover hits in the import root, hits in site packages and misses, plus one
  // standard-library module and one built-in third-party stub: 62 in all.
  std::vector<std::string> names;
  for (int i = 0; i < 20; ++i) {
    names.push_back(fmt::format("pkg{}", i));
    names.push_back(fmt::format("dist{}.mod", i));
    names.push_back(fmt::format("missing{}", i));
  }
  names.push_back("os.path");
  names.push_back("yaml");
  // The reference results come from a single thread with a new cache per name.
  std::vector<std::string> expected;
  for (const std::string &name : names) expected.push_back(p.show(name.c_str()));
  DirEntryCache shared;
  // Sized before the threads start, so each one appends to its own inner vector and the outer one
  // never reallocates.
  std::vector<std::vector<std::string>> seen(4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // `t` is captured by value because the loop changes it while threads are running; the rest
    // outlives them and is captured by reference.
    threads.emplace_back([&, t] {
      for (const std::string &name : names) {
        seen[t].push_back(debug_module_finding(
            find_import_with_mode(p.config, ModuleName::from_str(name), FindMode::standard(),
                                  shared, nullptr, nullptr, nullptr)));
      }
    });
  }
  // All threads must finish before `seen` is read.
  for (auto &th : threads) th.join();
  for (const auto &results : seen) EXPECT_EQ(results, expected);
}

TEST(Finder, BadModuleNames) {
  Project p;
  std::string long_name = "a";
  // Adds 999 components to the first, making a valid but very deep name of 1000.
  for (int i = 1; i < 1000; ++i) long_name += ".a";
  EXPECT_EQ(p.find(long_name.c_str()).error()->kind(), FindErrorKind::NotFound);
  // No particular result is required of these malformed names, only that the lookup returns. They
  // include empty components and bytes that are not valid UTF-8.
  for (const char *name : {"", ".", "..", "a..b", "os.", "__pycache__", "os.path.", "\xff\xfe"}) {
    ModuleFinding result = p.find(name);
    (void)result;
  }
  // An ordinary lookup with the same configuration still works after the odd ones.
  EXPECT_EQ(p.show("os.path"), found(ModulePath::bundled_typeshed("os/path.pyi")));
}

} // namespace
} // namespace torvane
