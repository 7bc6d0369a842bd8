// Tests that read like users' projects: files on disk, loaded and discovered the way a check run
// finds them. A monorepo with nested pyproject.toml files, sub-configurations for tests, a preset
// overridden per directory, an `extends` chain of three, broken files of every kind, and the
// finder under many threads.

#include "config/config_file_io.h"
#include "config/extends.h"
#include "config/finder.h"
#include "config/test_support.h"
#include "config/version.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace torvane {
namespace {

namespace fs = std::filesystem;
using testing::TempTree;

// Loads and completes like a checking command would (without running an interpreter).
std::pair<ArcConfigFile, std::vector<ConfigError>> load_completed(const fs::path &file) {
  auto [config, errors] = ConfigFile::from_file(file);
  // Has to be set before configure_at, which does the completing.
  config.interpreters.skip_interpreter_query = true;
  std::vector<ConfigError> more = config.configure_at(std::nullopt);
  // Loading errors come first, then those from completion, so a caller sees them in the order the
  // steps ran.
  errors.insert(errors.end(), more.begin(), more.end());
  return {ArcConfigFile(std::move(config)), std::move(errors)};
}

// A ConfigFinder wired to count its loader and fallback calls, so tests can check how often files
// are read as well as which configuration is chosen. The callbacks hold a pointer to this object,
// so it has to stay in place while the finder is in use.
struct Finder {
  // Atomic because the threaded test reaches the loader from 16 threads at once.
  std::atomic<int> loads{0};
  std::atomic<int> fallbacks{0};
  ArcConfigFile fallback_config{ConfigFile::default_()};
  // Declared last, so the counters and the fallback configuration exist before the callbacks that
  // use them are created.
  ConfigFinder finder = make();

  ConfigFinder make() {
    auto loader = std::make_shared<const ConfigFinder::Loader>([this](const fs::path &file) {
      ++loads;
      return load_completed(file);
    });
    auto fallback = std::make_shared<const ConfigFinder::Fallback>(
        [this](const ModuleNameWithKind &, const ModulePath &) {
          ++fallbacks;
          // The same handle is returned on each call, so a test can compare a result with
          // fallback_config to see that the fallback answered.
          return fallback_config;
        });
    return ConfigFinder::new_custom(
        [](ModuleName, const ModulePath &) -> Result<std::optional<ArcConfigFile>> {
          // An empty optional means this hook has no answer, and the finder goes on to search for
          // files.
          return std::optional<ArcConfigFile>();
        },
        loader, fallback, [] {});
  }

  ArcConfigFile of(const fs::path &file) {
    // The module name is the same for each lookup; in these tests the path decides the result.
    return finder.python_file(ModuleNameWithKind{ModuleName::from_str("m")},
                              ModulePath::filesystem(file));
  }
};

std::vector<std::string> texts(const std::vector<ConfigError> &errors) {
  std::vector<std::string> out;
  for (const ConfigError &e : errors) out.push_back(e.to_string());
  return out;
}

// Five lookups in one tree show which file governs which directory: the api service has its own
// configuration, while the library and the tools fall through to the root. The second half checks
// that nested configurations stand alone and that a sub-config changes results for matching paths
// only.
TEST(Projects, MonorepoWithNestedPyprojects) {
  TempTree repo;
  repo.write("pyproject.toml", R"([project]
name = "monorepo"
[tool.torvane]
preset = "strict"
search-path = ["shared"]
[tool.torvane.errors]
bad-return = "warn"
)");
  // A service with its own configuration, a library that only configures ruff, and a tool
  // directory with a mypy.ini.
  repo.write("services/api/pyproject.toml", R"([tool.torvane]
python-version = "3.10"
[[tool.torvane.sub-config]]
matches = "tests/**"
check-unannotated-defs = false
[tool.torvane.sub-config.errors]
bad-return = "ignore"
)");
  repo.write("libs/util/pyproject.toml", "[tool.ruff]\nline-length = 100\n");
  repo.write("tools/mypy.ini", "[mypy]\n");
  repo.write("services/api/src/app.py", "");
  repo.mkdir("shared");
  repo.write("services/api/tests/test_app.py", "");

  Finder f;
  const ArcConfigFile root = f.of(repo.path("main.py"));
  const ArcConfigFile api = f.of(repo.path("services/api/src/app.py"));
  const ArcConfigFile api_tests = f.of(repo.path("services/api/tests/test_app.py"));
  const ArcConfigFile lib = f.of(repo.path("libs/util/u.py"));
  const ArcConfigFile tools = f.of(repo.path("tools/t.py"));

  EXPECT_EQ(root->source, ConfigSource::file(repo.path("pyproject.toml")));
  EXPECT_EQ(api->source, ConfigSource::file(repo.path("services/api/pyproject.toml")));
  // The library's pyproject.toml only configures ruff; the monorepo's configuration governs it,
  // as it governs the directory with the mypy.ini.
  EXPECT_EQ(lib, root);
  EXPECT_EQ(tools, root);
  // The sub-config for tests does not produce a second configuration; both files share one, and
  // the difference appears when a path is passed to its getters.
  EXPECT_EQ(api, api_tests);
  // Each of the five lookups found a file, so the fallback was not needed.
  EXPECT_EQ(f.fallbacks.load(), 0);

  // The relative entry "shared" is resolved against the directory of the pyproject.toml that names
  // it.
  EXPECT_EQ(root->search_path, std::vector<fs::path>{repo.path("shared")});
  EXPECT_EQ(root->import_root, repo.root());
  // The file's own [errors] entry wins over whatever the strict preset sets for this kind.
  EXPECT_EQ(root->root.errors->get(ErrorKind::BadReturn), Severity::Warn);
  EXPECT_EQ(root->root.errors->get(ErrorKind::ImplicitAny), Severity::Error); // from strict
  EXPECT_EQ(api->python_environment.python_version, PythonVersion(3, 10, 0));
  EXPECT_EQ(api->import_root, repo.path("services/api/src")); // src layout

  const ModulePath app = ModulePath::filesystem(repo.path("services/api/src/app.py"));
  const ModulePath test = ModulePath::filesystem(repo.path("services/api/tests/test_app.py"));
  EXPECT_TRUE(api->check_unannotated_defs(app));
  EXPECT_FALSE(api->check_unannotated_defs(test));
  EXPECT_EQ(api->get_error_config(test).display_config().get(ErrorKind::BadReturn),
            Severity::Ignore);
  // The api file gives bad-return no severity outside the sub-config. The root's "warn" does not
  // leak in, because a nested configuration replaces the outer one unless it uses `extends`.
  EXPECT_FALSE(api->get_error_config(app).display_config().get(ErrorKind::BadReturn));
  EXPECT_EQ(texts(f.finder.errors()), std::vector<std::string>{});
}

// Three configurations in one tree, each with another preset, checked through values that the
// presets set and one that a file overrides. The looked-up Python files are never written, so the
// search works from the path alone.
TEST(Projects, PresetOverriddenPerDirectory) {
  TempTree repo;
  repo.write("torvane.toml", "preset = \"basic\"\n");
  repo.write("core/torvane.toml", R"(preset = "strict"
[errors]
implicit-any = "warn"
)");
  // The name with a leading dot is found in the same way as torvane.toml.
  repo.write("legacy/.torvane.toml", "preset = \"legacy\"\n");
  Finder f;
  const ArcConfigFile top = f.of(repo.path("scripts/run.py"));
  const ArcConfigFile core = f.of(repo.path("core/engine/x.py"));
  const ArcConfigFile legacy = f.of(repo.path("legacy/old.py"));
  // One path serves for all three configurations: none has sub-configs, so the answers come from
  // their top-level settings.
  const ModulePath any = ModulePath::filesystem(repo.path("x.py"));

  EXPECT_EQ(top->root.errors->get(ErrorKind::BadOverride), Severity::Ignore);
  EXPECT_FALSE(top->check_unannotated_defs(any));
  EXPECT_EQ(top->enabled_ignores(any).size(), kAllTools.size()); // basic is permissive
  // Strict alone gives implicit-any an error, as the monorepo test shows; the [errors] entry
  // lowers this one kind to a warning, and unused-ignore, which the file does not mention, keeps
  // the preset's severity.
  EXPECT_EQ(core->root.errors->get(ErrorKind::ImplicitAny), Severity::Warn);
  EXPECT_EQ(core->root.errors->get(ErrorKind::UnusedIgnore), Severity::Error);
  EXPECT_TRUE(core->strict_callable_subtyping(any));
  EXPECT_TRUE(legacy->legacy_overload_expansion(any));
  EXPECT_TRUE(legacy->module_matches_config(&any, ModuleName::from_str("requests"),
                                            &ConfigBase::get_replace_untyped_imports_with_any));
}

// The project extends the team file, which extends the company file. The keys are spread so that
// each merge rule is visible: lists are replaced, error kinds are merged one by one, and paths
// keep the directory of the file they were written in.
TEST(Projects, ExtendsChainOfThree) {
  TempTree repo;
  repo.write("company/base.toml", R"(search-path = ["vendor"]
project-excludes = ["**/build/**"]
python_version = "3.9"
preset = "strict"
only-in-base = 1
[errors]
bad-return = "error"
missing-import = "warn"
[[sub-config]]
matches = "tests/**"
check-unannotated-defs = false
)");
  repo.mkdir("company/tests");
  repo.write("team/pyproject.toml", R"([tool.torvane]
extends = "../company/base.toml"
python-version = "3.11"
[tool.torvane.errors]
missing-import = "ignore"
)");
  repo.write("project/torvane.toml", R"(extends = "../team/pyproject.toml"
search-path = ["src"]
[errors]
bad-return = "info"
)");
  // Calls from_file directly, without configure_at, so the checks see the values as merged and not
  // yet completed.
  auto [config, errors] = ConfigFile::from_file(repo.path("project/torvane.toml"));
  // The unknown key sits in the company file, but the error is reported under the file that was
  // asked for.
  EXPECT_EQ(texts(errors), std::vector<std::string>{repo.path("project/torvane.toml").native() +
                                                    ": Extra keys found in config: only-in-base"});
  EXPECT_EQ(config.source, ConfigSource::file(repo.path("project/torvane.toml")));
  // Listed from nearest to farthest; the loaded file itself is not in the list.
  EXPECT_EQ(config.extended_config_paths, (std::vector<fs::path>{repo.path("team/pyproject.toml"),
                                                                 repo.path("company/base.toml")}));
  // The child's list replaces the parent's; paths stay rooted at their own file's directory.
  EXPECT_EQ(config.search_path, std::vector<fs::path>{repo.path("project/src")});
  EXPECT_EQ(config.project_excludes.to_string(),
            "[" + repo.path("company").native() + "/**/build/**/*]");
  ASSERT_EQ(config.subconfigs.size(), 1u);
  EXPECT_EQ(config.subconfigs[0].matches.as_str(), repo.path("company/tests/**/*").native());
  // python_version and python-version are one key: the nearer file wins.
  EXPECT_EQ(config.python_environment.python_version, PythonVersion(3, 11, 0));
  EXPECT_EQ(config.preset, Preset::Strict);
  // [errors] tables merge kind by kind.
  EXPECT_EQ(config.root.errors->get(ErrorKind::BadReturn), Severity::Info);
  EXPECT_EQ(config.root.errors->get(ErrorKind::MissingImport), Severity::Ignore);
}

// Each way an `extends` chain can break gives one error and a configuration marked as failed: a
// cycle of two files, a file that extends itself, a missing target, a target without a torvane
// section, and a cycle entered through a symbolic link.
TEST(Projects, ExtendsFailures) {
  TempTree repo;
  repo.write("a.toml", "extends = \"b.toml\"\n");
  repo.write("b.toml", "extends = \"a.toml\"\n");
  repo.write("missing.toml", "extends = \"nowhere.toml\"\n");
  repo.write("no-table.toml", "extends = \"sub/pyproject.toml\"\n");
  repo.write("sub/pyproject.toml", "[project]\nname = \"x\"\n");
  repo.write("self.toml", "extends = \"self.toml\"\n");
  fs::create_symlink(repo.path("a.toml"), repo.path("link.toml"));
  // The chain runs from here through the link to a.toml's text, then b.toml and a.toml, so it
  // starts outside the loop it ends up in.
  repo.write("via-link.toml", "extends = \"link.toml\"\n");

  auto one = [&](std::string_view name) {
    auto [config, errors] = ConfigFile::from_file(repo.path(name));
    EXPECT_EQ(config.source, ConfigSource::failed_parse(repo.path(name)));
    // The broken file still marks its directory as a project root with defaults.
    EXPECT_EQ(config.import_root, repo.root());
    // An ASSERT would not compile in a lambda that returns a value, so the check goes on after a
    // failure and the return below guards against an empty list.
    EXPECT_EQ(errors.size(), 1u);
    return errors.empty() ? std::string() : errors[0].to_string();
  };
  const std::string a = repo.path("a.toml").native(), b = repo.path("b.toml").native();
  // The message lists the whole chain, from the file first loaded to the repeated one, so a.toml
  // appears at both ends.
  EXPECT_EQ(one("a.toml"), a + ": Cycle in `extends`: " + a + " -> " + b + " -> " + a);
  const std::string self = repo.path("self.toml").native();
  EXPECT_EQ(one("self.toml"), self + ": Cycle in `extends`: " + self + " -> " + self);
  // The error names the resolved target path, not the relative text "nowhere.toml" from the file.
  EXPECT_EQ(one("missing.toml"),
            repo.path("missing.toml").native() + ": While resolving `extends` path `" +
                repo.path("nowhere.toml").native() + "`: No such file or directory (os error 2)");
  const std::string project = repo.path("sub/pyproject.toml").native();
  EXPECT_EQ(one("no-table.toml"), repo.path("no-table.toml").native() +
                                      ": While loading extended config `" + project + "`: `" +
                                      project + "` has no `[tool.torvane]` section");
  // Only the kind of error is checked here, not the exact chain of names.
  EXPECT_NE(one("via-link.toml").find("Cycle in `extends`"), std::string::npos);
}

// A table of file contents, each with the source kind and errors that from_file should give.
// Broken files must still produce a usable configuration rooted at their directory.
TEST(Projects, LoadingEveryKindOfFile) {
  TempTree repo;
  struct Case {
    std::string name;
    std::string text; // "<missing>" for no file
    ConfigSourceKind source;
    std::vector<std::string> errors; // after the file's path and ": "
  };
  // Expected errors are prefixes, so the TOML ones can leave out the parser's detail. In the bad
  // value case, column 14 is the opening quote: ten characters of bad-return, a space, the equals
  // sign and another space come before it. Unknown keys are listed in file order, hence zeta
  // before alpha. The mypy and pyright files hold text that does not parse, yet count as markers
  // without errors.
  const std::vector<Case> cases = {
      {"empty/torvane.toml", "", ConfigSourceKind::File, {}},
      {"empty-project/pyproject.toml", "", ConfigSourceKind::Marker, {}},
      {"ruff/pyproject.toml", "[tool.ruff]\n", ConfigSourceKind::PythonToolMarker, {}},
      {"own/pyproject.toml", "[tool.torvane]\n", ConfigSourceKind::File, {}},
      {"mypy/mypy.ini", "this [is not ini", ConfigSourceKind::Marker, {}},
      {"pyright/pyrightconfig.json", "{", ConfigSourceKind::Marker, {}},
      {"missing/torvane.toml",
       "<missing>",
       ConfigSourceKind::FailedParse,
       {"When reading file `{file}`: No such file or directory (os error 2)"}},
      {"binary/torvane.toml",
       "preset = \"\xff\"\n",
       ConfigSourceKind::FailedParse,
       {"When reading file `{file}`: stream did not contain valid UTF-8"}},
      {"syntax/torvane.toml",
       "preset = \n",
       ConfigSourceKind::FailedParse,
       {"TOML parse error at line 1"}},
      {"badvalue/torvane.toml",
       "[errors]\nbad-return = \"warning\"\n",
       ConfigSourceKind::FailedParse,
       {"TOML parse error at line 2, column 14"}},
      {"extras/torvane.toml",
       "zeta = 1\nalpha = 2\n[coverage]\nx = 1\n[[sub-config]]\nmatches = \"a\"\ny = 1\n"
       "[[sub-config]]\nmatches = \"b\"\nz = 1\n",
       ConfigSourceKind::File,
       {"Extra keys found in config: zeta, alpha", "Extra keys found in coverage config: x",
        "Extra keys found in sub config matching {dir}/a: y",
        "Extra keys found in sub config matching {dir}/b: z"}},
      // A key near a known one is named with it.
      {"typos/torvane.toml",
       "presett = 1\n[[sub-config]]\nmatches = \"a\"\npermisive-ignores = true\n",
       ConfigSourceKind::File,
       {"Extra keys found in config: presett (did you mean `preset`?)",
        "Extra keys found in sub config matching {dir}/a: permisive-ignores (did you mean "
        "`permissive-ignores`?)"}},
      {"lints/torvane.toml",
       "pytorch-efficiency-lints = true\n",
       ConfigSourceKind::File,
       {"The top-level `pytorch-efficiency-lints` option is deprecated. Set the "
        "`pytorch-efficiency-lints` error kind in `[errors]` instead."}},
      {"newer/torvane.toml",
       "required-version = \">=99\"\n",
       ConfigSourceKind::File,
       {fmt::format("Torvane {} does not satisfy `required-version = \">=99\"`",
                    program_version())}},
      {"nonsense/torvane.toml",
       "required-version = \"latest\"\n",
       ConfigSourceKind::File,
       {"Invalid `required-version` `latest`: expected a comparison operator"}},
      {"satisfied/torvane.toml", "required-version = \">=0.1, <99\"\n", ConfigSourceKind::File, {}},
  };
  for (const Case &c : cases) {
    // Adds the case name to failure messages, since all cases share the same checks.
    SCOPED_TRACE(c.name);
    const fs::path file = repo.path(c.name);
    if (c.text != "<missing>") {
      repo.write(c.name, c.text);
      if (c.name == "extras/torvane.toml") {
        repo.mkdir("extras/a");
        repo.mkdir("extras/b");
      }
      if (c.name == "typos/torvane.toml") repo.mkdir("typos/a");
    } else {
      // Creates the directory but not the file, so the failure is about the file alone.
      repo.mkdir(file.parent_path().filename().native());
    }
    auto [config, errors] = ConfigFile::from_file(file);
    EXPECT_EQ(config.source.kind, c.source);
    EXPECT_EQ(config.import_root, file.parent_path());
    // Stops the test on a mismatch, because the loop below indexes the expected list by the number
    // of actual errors.
    ASSERT_EQ(errors.size(), c.errors.size()) << fmt::format("{}", fmt::join(texts(errors), "\n"));
    for (size_t i = 0; i < errors.size(); ++i) {
      std::string expected = c.errors[i];
      // Fills in paths that are known only at run time: in the extras case, "{dir}/a" becomes the
      // temporary directory followed by extras/a. The first occurrence of each placeholder is
      // replaced.
      for (auto [hole, value] : {std::pair<std::string, std::string>{"{file}", file.native()},
                                 {"{dir}", file.parent_path().native()}}) {
        if (auto at = expected.find(hole); at != std::string::npos)
          expected.replace(at, hole.size(), value);
      }
      const std::string got = errors[i].to_string();
      EXPECT_TRUE(got.starts_with(file.native() + ": " + expected)) << got;
    }
    // An unmet version requirement is flagged apart from other errors; one that cannot be parsed
    // is an ordinary error without the flag.
    if (c.name == "newer/torvane.toml") {
      EXPECT_TRUE(errors[0].version_mismatch);
      EXPECT_EQ(errors[0].severity, Severity::Error);
    }
    if (c.name == "nonsense/torvane.toml") {
      EXPECT_FALSE(errors[0].version_mismatch);
    }
  }
}

TEST(Projects, RelativeConfigPathAndRooting) {
  TempTree repo;
  repo.write("sub/torvane.toml", "search-path = [\"../lib\"]\nproject-includes = [\"src\"]\n");
  // The dots in the path are resolved before anything is derived from it, so source becomes
  // sub/torvane.toml and "../lib" becomes lib next to sub. Neither lib nor src exists on disk.
  auto [config, errors] = ConfigFile::from_file(repo.path("sub/./../sub/torvane.toml"));
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(config.source, ConfigSource::file(repo.path("sub/torvane.toml")));
  EXPECT_EQ(config.search_path, std::vector<fs::path>{repo.path("lib")});
  EXPECT_TRUE(config.project_includes.covers(repo.path("sub/src/x/y.py")));
}

// Kinds of file are ranked before distance: a torvane.toml three directories up beats a nearer
// pyproject.toml with a mypy section, which in turn beats a mypy.ini right beside the file.
// Removing the winner each time reveals the next in rank.
TEST(Projects, FinderGroupOrder) {
  TempTree repo;
  repo.write("a/torvane.toml", "");
  repo.write("a/b/c/pyproject.toml", "[tool.mypy]\n");
  repo.write("a/b/c/d/mypy.ini", "");
  Finder f;
  EXPECT_EQ(f.of(repo.path("a/b/c/d/x.py"))->source,
            ConfigSource::file(repo.path("a/torvane.toml")));
  fs::remove(repo.path("a/torvane.toml"));
  // A new finder is needed after each removal, since the earlier one keeps what it has found.
  Finder g;
  EXPECT_EQ(g.of(repo.path("a/b/c/d/x.py"))->source,
            ConfigSource::python_tool_marker(repo.path("a/b/c/pyproject.toml")));
  fs::remove(repo.path("a/b/c/pyproject.toml"));
  Finder h;
  EXPECT_EQ(h.of(repo.path("a/b/c/d/x.py"))->source,
            ConfigSource::marker(repo.path("a/b/c/d/mypy.ini")));

  // A broken torvane.toml is not skipped for one further up.
  repo.write("x/torvane.toml", "preset = \"none\"\n");
  repo.write("x/y/torvane.toml", "[[[");
  Finder broken;
  EXPECT_EQ(broken.of(repo.path("x/y/z.py"))->source.kind, ConfigSourceKind::FailedParse);
  // Reading the errors also empties the list, so this call uses them up and the next one finds
  // none.
  ASSERT_EQ(broken.finder.errors().size(), 1u);
  EXPECT_TRUE(broken.finder.errors().empty()); // taken once
}

// Covers lookups that are not plain files on disk, the cases where the fallback answers, a finder
// with a fixed answer, and a hook that fails.
TEST(Projects, FinderEdgeCases) {
  TempTree repo;
  repo.write("torvane.toml", "");
  Finder f;
  const ArcConfigFile file = f.of(repo.path("pkg/m.py"));
  const ArcConfigFile buffer = f.finder.python_file(ModuleNameWithKind{ModuleName::from_str("m")},
                                                    ModulePath::memory(repo.path("pkg/m.py")));
  // A namespace package is given as a directory, yet gets the same configuration as the files in
  // it.
  const ArcConfigFile ns = f.finder.python_file(ModuleNameWithKind{ModuleName::from_str("pkg")},
                                                ModulePath::namespace_(repo.path("pkg")));
  EXPECT_EQ(file, buffer);
  EXPECT_EQ(file, ns);
  // A bundled stub has no place in the project tree, so the torvane.toml above is not considered
  // and the fallback is asked, once.
  EXPECT_EQ(f.finder.python_file(ModuleNameWithKind{ModuleName::from_str("os")},
                                 ModulePath::bundled_typeshed("stdlib/os/__init__.pyi")),
            f.fallback_config);
  EXPECT_EQ(f.fallbacks.load(), 1);

  // Nothing above: the fallback answers.
  Finder none;
  // Uses a path outside the temporary tree, where the torvane.toml written above would be found.
  EXPECT_EQ(none.of("/proc/self/x.py"), none.fallback_config);

  // A constant finder answers the same configuration for every file and reads nothing.
  ArcConfigFile constant(ConfigFile::default_());
  ConfigFinder fixed = ConfigFinder::new_constant(constant);
  // A torvane.toml does lie above a.py, so this shows that the search is skipped.
  EXPECT_EQ(fixed.python_file(ModuleNameWithKind{}, ModulePath::filesystem(repo.path("a.py"))),
            constant);

  // A failing `before` is recorded, and the search goes on.
  auto loader = std::make_shared<const ConfigFinder::Loader>(load_completed);
  // Captures constant by reference, so constant has to outlive the finder below.
  auto fallback = std::make_shared<const ConfigFinder::Fallback>(
      [&](const ModuleNameWithKind &, const ModulePath &) { return constant; });
  ConfigFinder failing = ConfigFinder::new_custom(
      [](ModuleName, const ModulePath &) -> Result<std::optional<ArcConfigFile>> {
        return Error("build system unavailable");
      },
      loader, fallback, [] {});
  // The result comes from torvane.toml and not from the fallback, so the hook's error did not end
  // the search.
  EXPECT_EQ(
      failing.python_file(ModuleNameWithKind{}, ModulePath::filesystem(repo.path("a.py")))->source,
      ConfigSource::file(repo.path("torvane.toml")));
  // Kept in a variable because errors() hands them over once.
  const std::vector<ConfigError> errors = failing.errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].severity, Severity::Error);
}

// Sixteen threads ask for files under two configurations at the same time. Each configuration must
// be loaded once and shared, and clear() must make the finder forget both its configurations and
// its errors.
TEST(Projects, FinderLoadsEachFileOnceAcrossThreadsAndClears) {
  TempTree repo;
  repo.write("torvane.toml", "");
  repo.write("a/pyproject.toml", "[tool.torvane]\n");
  for (int d = 0; d < 20; ++d) repo.mkdir(fmt::format("a/d{}", d));
  Finder f;
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  const ArcConfigFile *first_a = nullptr;
  // Each thread writes its own slot and the slots are read after the join, so no lock is needed.
  std::vector<ArcConfigFile> seen(16, ArcConfigFile(ConfigFile()));
  for (int t = 0; t < 16; ++t) {
    // t is captured by value because the loop changes it while the threads run.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 400; ++i) {
        // The offset t puts threads in different directories at the same step: with t = 3 and i =
        // 18, 21 % 20 gives a/d1/f18.py.
        const ArcConfigFile a = f.of(repo.path(fmt::format("a/d{}/f{}.py", (i + t) % 20, i)));
        const ArcConfigFile top = f.of(repo.path(fmt::format("b/f{}.py", i)));
        if (a->source.kind != ConfigSourceKind::File || top == a) ++wrong;
        // The first round is when threads race to load, so that is where two different copies
        // would show up.
        if (i == 0) seen[static_cast<size_t>(t)] = a;
      }
    });
  }
  for (auto &t : threads) t.join();
  (void)first_a;
  EXPECT_EQ(wrong.load(), 0);
  // 16 threads times 400 rounds times 2 lookups make 12800 lookups, but just one load for each of
  // the two files.
  EXPECT_EQ(f.loads.load(), 2);
  for (const ArcConfigFile &a : seen) EXPECT_EQ(a, seen[0]);

  f.finder.add_errors({ConfigError::warn(Error("x"))});
  f.finder.clear();
  EXPECT_TRUE(f.finder.errors().empty());
  (void)f.of(repo.path("a/d0/x.py"));
  // After clear() the file is read again; only a/pyproject.toml is needed for this path, so the
  // count goes from 2 to 3.
  EXPECT_EQ(f.loads.load(), 3);
}

// One pyproject.toml can count for several kinds: a mypy section makes it match both MyPy and
// Pyproject, but not the tools it does not mention.
TEST(Projects, ExistingConfigKinds) {
  TempTree repo;
  repo.write("p/pyproject.toml", "[tool.mypy]\nstrict = true\n");
  EXPECT_TRUE(*check_for_existing_config(ConfigFileKind::MyPy, repo.path("p")));
  EXPECT_TRUE(*check_for_existing_config(ConfigFileKind::Pyproject, repo.path("p")));
  EXPECT_FALSE(*check_for_existing_config(ConfigFileKind::BasedPyright, repo.path("p")));
  EXPECT_FALSE(*check_for_existing_config(ConfigFileKind::Torvane, repo.path("p")));
  repo.write("q/pyproject.toml", "[tool.basedpyright]\n");
  // The path may name the file itself as well as its directory.
  EXPECT_TRUE(
      *check_for_existing_config(ConfigFileKind::BasedPyright, repo.path("q/pyproject.toml")));
  // An empty mypy.ini is enough, and a directory that does not exist gives false instead of an
  // error.
  repo.write("r/mypy.ini", "");
  EXPECT_TRUE(*check_for_existing_config(ConfigFileKind::MyPy, repo.path("r")));
  EXPECT_FALSE(*check_for_existing_config(ConfigFileKind::MyPy, repo.path("nowhere")));

  // This configuration comes from no file, so its source is synthetic and the preset records where
  // it came from.
  const ConfigFile basic = basic_fallback();
  EXPECT_EQ(basic.preset, Preset::Basic);
  EXPECT_EQ(basic.preset_provenance, UnconfiguredResolution::basic_preset());
  EXPECT_EQ(basic.source, ConfigSource::synthetic());
}

} // namespace
} // namespace torvane
