#include "lib/commands/config_finder.h"

#include "build_system/dir_entry_cache.h"
#include "config/test_support.h"
#include "lib/commands/handles.h"
#include "lib/module/finder.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace torvane::commands {
namespace {

namespace fs = std::filesystem;
using testing::TempTree;

ConfigFinder unconfigured_finder() {
  ConfigOverrideArgs overrides;
  overrides.environment.skip_interpreter_query = true;
  return default_config_finder_with_overrides(std::move(overrides), std::nullopt);
}

// A project without a configuration: `pkg` is a regular package with a subpackage, a module
// named like a standard-library module and one named like the package itself.
void write_project(const TempTree &tree) {
  tree.write("pkg/__init__.py", "");
  tree.write("pkg/token.py", "class Token: ...\n");
  tree.write("pkg/table.py", "from .token import Token\n");
  tree.write("pkg/sub/__init__.py", "");
  tree.write("pkg/sub/pkg.py", "");
  tree.write("pkg/sub/user.py", "import pkg\nfrom ..table import Token\n");
  tree.write("scripts/tool.py", "");
}

TEST(UnconfiguredProject, FilesAreNamedByTheirPackageChain) {
  TempTree tree;
  write_project(tree);
  const ConfigFinder finder = unconfigured_finder();
  const Handles::All all =
      Handles::from_paths({tree.path("pkg/__init__.py"), tree.path("pkg/table.py"),
                           tree.path("pkg/sub/pkg.py"), tree.path("pkg/sub/user.py"),
                           tree.path("scripts/tool.py")})
          .all(finder);
  std::map<std::string, std::string> names;
  for (const Handle &h : all.handles) {
    names[h.path().as_path().lexically_relative(tree.root()).string()] =
        std::string(h.module().as_str());
  }
  const std::map<std::string, std::string> expected = {
      {"pkg/__init__.py", "pkg"},        {"pkg/table.py", "pkg.table"},
      {"pkg/sub/pkg.py", "pkg.sub.pkg"}, {"pkg/sub/user.py", "pkg.sub.user"},
      {"scripts/tool.py", "tool"},
  };
  EXPECT_EQ(names, expected);
}

TEST(UnconfiguredProject, PackageDirectoriesHideNothing) {
  TempTree tree;
  write_project(tree);
  const ConfigFinder finder = unconfigured_finder();
  const Handles::All all = Handles::from_paths({tree.path("pkg/sub/user.py")}).all(finder);
  ASSERT_EQ(all.handles.size(), 1u);
  const Handle &user = all.handles[0];
  const ArcConfigFile config = finder.python_file(user.module_kind(), user.path());
  DirEntryCache cache;
  const ModulePath origin = user.path();
  auto find = [&](std::string_view module) -> std::optional<fs::path> {
    ModuleFinding found =
        find_import_with_mode(*config, ModuleName::from_str(module), FindMode::standard(), cache,
                              &origin, nullptr, nullptr);
    if (const ModulePath *path = found.finding()) return path->as_path();
    return std::nullopt;
  };
  // The package, not its sibling `pkg/sub/pkg.py`.
  EXPECT_EQ(find("pkg"), tree.path("pkg/__init__.py"));
  EXPECT_EQ(find("pkg.token"), tree.path("pkg/token.py"));
  // A package's own modules are no top-level modules.
  EXPECT_EQ(find("table"), std::nullopt);
}

// Every folder of a package tree, and a folder of scripts right inside the package, is governed
// by one configuration, whichever file is asked first; a folder outside the tree has its own.
TEST(UnconfiguredProject, PackageTreeIsOneProject) {
  TempTree tree;
  write_project(tree);
  tree.write("pkg/bin/run.py", "import pkg\n");
  const ConfigFinder finder = unconfigured_finder();
  // As the file listing asks: before a file has a module name.
  const ModuleNameWithKind unknown{ModuleName::from_str("__unknown__"), ModuleNameKind::Guaranteed};
  auto config_of = [&](std::string_view file) {
    return finder.python_file(unknown, ModulePath::filesystem(tree.path(file)));
  };
  const ArcConfigFile deep = config_of("pkg/sub/user.py");
  EXPECT_EQ(config_of("pkg/table.py"), deep);
  EXPECT_EQ(config_of("pkg/sub/pkg.py"), deep);
  EXPECT_EQ(config_of("pkg/bin/run.py"), deep);
  EXPECT_EQ(config_of("pkg/__init__.py"), deep);
  EXPECT_NE(config_of("scripts/tool.py"), deep);
  EXPECT_EQ(config_of("scripts/tool.py"), config_of("scripts/tool.py"));
}

// A cleared finder configures every file again: each answer is a new configuration, for a
// module of a known import root and for one that only has its directory.
TEST(UnconfiguredProject, ClearingMakesNewConfigurations) {
  TempTree tree;
  write_project(tree);
  const ConfigFinder finder = unconfigured_finder();
  const ModulePath table = ModulePath::filesystem(tree.path("pkg/table.py"));
  const ModulePath tool = ModulePath::filesystem(tree.path("scripts/tool.py"));
  const ModuleNameWithKind rooted{ModuleName::from_str("pkg.table"), ModuleNameKind::Guaranteed};
  const ModuleNameWithKind guessed{ModuleName::from_str("tool"), ModuleNameKind::Fallback};
  const ArcConfigFile by_root = finder.python_file(rooted, table);
  const ArcConfigFile by_directory = finder.python_file(guessed, tool);
  EXPECT_EQ(finder.python_file(rooted, table), by_root);
  EXPECT_EQ(finder.python_file(guessed, tool), by_directory);
  finder.clear();
  const ArcConfigFile root_again = finder.python_file(rooted, table);
  const ArcConfigFile directory_again = finder.python_file(guessed, tool);
  EXPECT_NE(root_again, by_root);
  EXPECT_NE(directory_again, by_directory);
  EXPECT_EQ(root_again->source, by_root->source);
  EXPECT_EQ(directory_again->fallback_search_path, by_directory->fallback_search_path);
}

} // namespace
} // namespace torvane::commands
