/*
 * Pins down how marker lines divide a text, down to line endings and line numbers, and which
 * marker paths count as lying inside the project.
 */
#include "util/marked_modules.h"

#include <gtest/gtest.h>

namespace torvane {
namespace {

TEST(MarkedModules, SplitsAtMarkersAndKeepsEachModulesFirstLine) {
  auto modules = split_marked_modules("import pkg.a\n"
                                      "# --- pkg/__init__.py\n"
                                      "# --- pkg/a.py  \n"
                                      "x = 1\n"
                                      "y = 2");
  ASSERT_EQ(modules.size(), 3u);
  EXPECT_EQ(modules[0].path, "");
  EXPECT_EQ(modules[0].text, "import pkg.a\n");
  EXPECT_EQ(modules[0].first_line, 1u);
  EXPECT_EQ(modules[1].path, "pkg/__init__.py");
  EXPECT_EQ(modules[1].text, "");
  EXPECT_EQ(modules[1].first_line, 3u);
  EXPECT_EQ(modules[2].path, "pkg/a.py");
  EXPECT_EQ(modules[2].text, "x = 1\ny = 2");
  EXPECT_EQ(modules[2].first_line, 4u);
}

TEST(MarkedModules, ATextWithoutMarkersIsOneModule) {
  // A marker has to match exactly from column one; a missing space or an indent leaves an ordinary
  // comment.
  auto modules = split_marked_modules("x = 1\n#--- not a marker\n  # --- nor this\n");
  ASSERT_EQ(modules.size(), 1u);
  EXPECT_EQ(modules[0].text, "x = 1\n#--- not a marker\n  # --- nor this\n");
  // The main module is there even when the first line is a marker.
  modules = split_marked_modules("# --- a.py\r\nx = 1\r\n");
  ASSERT_EQ(modules.size(), 2u);
  EXPECT_EQ(modules[0].text, "");
  EXPECT_EQ(modules[1].path, "a.py");
  EXPECT_EQ(modules[1].text, "x = 1\r\n");
}

TEST(MarkedModules, OnlyPathsInsideTheProjectAreUsable) {
  for (const char *good : {"a.py", "pkg/mod.pyi", "pkg/sub/__init__.py", "m2.py", "_x/y.py"}) {
    EXPECT_TRUE(usable_module_path(good)) << good;
  }
  // Some entries have a valid ending and fail on one segment only: `.py` starts with a dot, and
  // `2a.py` with a digit.
  for (const char *bad : {"", "a", "a.txt", "/etc/a.py", "../a.py", "pkg/../a.py", "a//b.py",
                          "pkg/", "2a.py", ".hidden.py", "a b.py", "pkg\\a.py", ".py"}) {
    EXPECT_FALSE(usable_module_path(bad)) << bad;
  }
}

} // namespace
} // namespace torvane
