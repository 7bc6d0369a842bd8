// Tests of writing a configuration into pyproject.toml: a new file, and existing files whose
// other content, comments and layout must stay as the user wrote them.

#include "config/config_file_io.h"
#include "config/pyproject.h"
#include "config/test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace torvane {
namespace {

namespace fs = std::filesystem;
using testing::TempTree;

// Sets two fields, so the generated table has two known lines after its header.
ConfigFile strict() {
  ConfigFile config;
  config.preset = Preset::Strict;
  config.search_path = {"src"};
  return config;
}

// A failed update is reported with its full error text, and the empty string returned then lets
// the test go on without reading a missing value.
std::string updated(std::string_view existing, const ConfigFile &config) {
  auto text = update_pyproject_text(existing, config);
  EXPECT_TRUE(text.ok()) << (text.ok() ? "" : text.error().alternate());
  return text.ok() ? *text : std::string();
}

std::string slurp(const fs::path &path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

TEST(Pyproject, NewText) {
  EXPECT_EQ(*pyproject_text(ConfigFile()), "[tool.torvane]\n");
  EXPECT_EQ(*pyproject_text(strict()),
            "[tool.torvane]\nsearch-path = [\"src\"]\npreset = \"strict\"\n");
}

// The `[tool.torvane]` line inside the multi-line string must survive. Both real torvane sections
// go, along with the comment touching the first, while "# Linting" stays because it introduces the
// next header.
TEST(Pyproject, ReplacesTheOldTableKeepingEverythingElse) {
  const std::string existing = R"(# My project
[project]
name = "demo"  # the name
description = """
[tool.torvane]
not a header, a string
"""

[tool.black]
line-length = 100

# Torvane settings, replaced below
[tool.torvane]
preset = "basic"

[tool.torvane.errors]
bad-return = "ignore"

# Linting
[tool.ruff]
select = ["E"]

[build-system]
requires = ["setuptools"]
)";
  // The new table follows `[tool.ruff]`, the last other `tool` section, and not the place of the
  // old one. The blank line that was already before `[build-system]` serves as the separator.
  EXPECT_EQ(updated(existing, strict()), R"(# My project
[project]
name = "demo"  # the name
description = """
[tool.torvane]
not a header, a string
"""

[tool.black]
line-length = 100

# Linting
[tool.ruff]
select = ["E"]

[tool.torvane]
search-path = ["src"]
preset = "strict"

[build-system]
requires = ["setuptools"]
)");
}

TEST(Pyproject, FilesWithoutATable) {
  EXPECT_EQ(
      updated("[project]\nname = \"x\"\n", strict()),
      "[project]\nname = \"x\"\n\n[tool.torvane]\nsearch-path = [\"src\"]\npreset = \"strict\"\n");
  // An empty text gets no leading blank line, and neither does one whose every line was removed.
  EXPECT_EQ(updated("", ConfigFile()), "[tool.torvane]\n");
  EXPECT_EQ(updated("[tool.torvane]\npreset = \"all\"\n", ConfigFile()), "[tool.torvane]\n");
  EXPECT_EQ(updated("a = 1", ConfigFile()), "a = 1\n\n[tool.torvane]\n");
}

TEST(Pyproject, RefusesWhatItWouldHaveToRewrite) {
  // Fails at the check that `tool` itself is not inline. The next two pass that check and fail
  // because `tool.torvane` exists without a header.
  EXPECT_FALSE(update_pyproject_text("tool = { torvane = { preset = \"all\" } }\n", strict()).ok());
  EXPECT_FALSE(update_pyproject_text("[tool]\ntorvane.preset = \"all\"\n", strict()).ok());
  EXPECT_FALSE(update_pyproject_text("[tool]\ntorvane = { preset = \"all\" }\n", strict()).ok());
  EXPECT_TRUE(update_pyproject_text("[tool]\nother = 1\n", strict()).ok());
}

TEST(Pyproject, OnDisk) {
  TempTree tree;
  const fs::path fresh = tree.path("new/pyproject.toml");
  // Only the directory is made, so the update takes the branch for a missing file.
  tree.mkdir("new");
  ASSERT_TRUE(update_pyproject(fresh, ConfigFile()).ok());
  EXPECT_EQ(slurp(fresh), "[tool.torvane]\n");

  const fs::path existing = tree.write("old/pyproject.toml", "[project]\nname = \"x\"\n");
  ASSERT_TRUE(update_pyproject(existing, strict()).ok());
  auto parsed = parse_pyproject_toml(slurp(existing));
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(parsed->config->preset, Preset::Strict);

  const fs::path broken = tree.write("broken/pyproject.toml", "[project\n");
  auto failed = update_pyproject(broken, strict());
  ASSERT_FALSE(failed.ok());
  // `message()` gives the outermost context, which names the file, and not the parser's own
  // description.
  EXPECT_EQ(failed.error().message(), "Failed to parse " + broken.native() + " as TOML document");
  EXPECT_EQ(slurp(broken), "[project\n");
}

} // namespace
} // namespace torvane
