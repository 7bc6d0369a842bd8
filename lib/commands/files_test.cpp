// The project listing of a configured project, made while the interpreter is queried: it is
// the listing the finished configuration gives, whichever site packages the interpreter names.

#include "lib/commands/files.h"

#include "config/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace torvane::commands {
namespace {

namespace fs = std::filesystem;
using testing::TempTree;

// The project's listed files, relative to its root, from the directory of its configuration.
std::vector<std::string> listed_in(const fs::path &root, std::vector<ConfigError> *errors) {
  const fs::path before = fs::current_path();
  fs::current_path(root);
  auto resolved = resolve_scoped(FilesArgs{}, ConfigOverrideArgs{}, std::nullopt, false);
  fs::current_path(before);
  std::vector<std::string> out;
  if (!resolved.ok()) {
    ADD_FAILURE() << failure_line(resolved.error());
    return out;
  }
  auto files = resolved->includes->files_iter();
  if (!files.ok()) {
    ADD_FAILURE() << files.error().message();
    return out;
  }
  while (std::optional<fs::path> p = (*files)->next()) {
    out.push_back(p->lexically_relative(root).string());
  }
  *errors = resolved->finder.errors();
  return out;
}

TEST(ProjectListing, ListedWhileTheInterpreterAnswersAsAfterwards) {
  struct Case {
    std::string name;
    // The interpreter's site packages, relative to the project ("" for none of its own).
    std::string site_packages;
    int exit_code;
    std::vector<std::string> expected;
    bool query_fails;
  };
  const std::vector<std::string> every = {"app/__init__.py", "app/main.py", "lib/site/dep.py",
                                          "tool.py"};
  const std::vector<Case> cases = {
      {"site packages elsewhere", "", 0, every, false},
      {"site packages inside the project",
       "lib/site",
       0,
       {"app/__init__.py", "app/main.py", "tool.py"},
       false},
      {"a failing interpreter", "lib/site", 1, every, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TempTree tree;
    const fs::path project = tree.mkdir("project");
    for (const std::string &file : every) tree.write("project/" + file, "x = 1\n");
    const fs::path site =
        c.site_packages.empty() ? tree.mkdir("elsewhere/site-packages") : project / c.site_packages;
    const fs::path reply = tree.write(
        "reply.json", fmt::format(R"({{"python_platform": "linux", "python_version": "3.12.1", )"
                                  R"("site_package_path": ["{}"]}})",
                                  site.native()));
    // A name of its own per case: answers are remembered per interpreter for the process.
    const fs::path python =
        tree.script("python-" + std::to_string(&c - cases.data()),
                    fmt::format("cat '{}'\nexit {}", reply.native(), c.exit_code));
    tree.write("project/torvane.toml",
               fmt::format("python-interpreter-path = \"{}\"\n", python.native()));
    std::vector<ConfigError> errors;
    std::vector<std::string> listed = listed_in(project, &errors);
    EXPECT_EQ(listed, c.expected);
    const bool failed = std::any_of(errors.begin(), errors.end(), [](const ConfigError &e) {
      return e.to_string().find("Failed to query interpreter") != std::string::npos;
    });
    EXPECT_EQ(failed, c.query_fails);
  }
}

} // namespace
} // namespace torvane::commands
