/*
 * Checks the temporary project at two levels: first what `lay_out` writes, refuses and cleans up,
 * then the whole `check --expectations` command run on such a file. Each test works in its own
 * `TempTree`, and expected line numbers are counted in the combined file, marker lines included.
 */
#include "lib/commands/marked_project.h"

#include "config/test_support.h"
#include "lib/commands/dispatch.h"
#include "util/fs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace torvane::commands {
namespace marked_project_test {

using ::testing::HasSubstr;
using torvane::testing::TempTree;

// The comment in the sample has two dashes instead of three, so it must not be taken for a marker.
TEST(MarkedProjectTest, AFileWithoutMarkersIsNoProject) {
  TempTree tree;
  auto project = MarkedProject::lay_out(tree.write("case.py", "x = 1\n# -- not a marker\n"));
  ASSERT_TRUE(project.ok());
  EXPECT_FALSE(project.value().has_value());
}

TEST(MarkedProjectTest, ModulesKeepTheLineNumbersOfTheFileAndGoWithTheProject) {
  TempTree tree;
  const std::filesystem::path file = tree.write("case.py", "import pkg.a\n"
                                                           "# --- pkg/__init__.py\n"
                                                           "# --- pkg/a.py\n"
                                                           "x = 1\n");
  // Declared outside the block so that the directory can still be looked up after every owner is
  // gone.
  std::filesystem::path root;
  {
    auto laid = MarkedProject::lay_out(file);
    ASSERT_TRUE(laid.ok()) << laid.error().alternate();
    ASSERT_TRUE(laid.value().has_value());
    const MarkedProject &project = *laid.value();
    ASSERT_EQ(project.files().size(), 3u);
    root = project.files()[0].parent_path();
    EXPECT_EQ(project.files()[0].filename(), "case.py");
    EXPECT_EQ(project.files()[1], root / "pkg/__init__.py");
    auto text = [](const std::filesystem::path &p) {
      auto read = read_to_string(p, ReadLimit::Source);
      // An unreadable file yields a text that no expectation below equals, so the comparison fails
      // and shows the cause.
      return read.ok() ? read.value() : std::string("<unreadable>");
    };
    EXPECT_EQ(text(project.files()[0]), "import pkg.a\n");
    EXPECT_EQ(text(project.files()[1]), "\n\n");
    // `x = 1` is line 4 of the file and of the module.
    EXPECT_EQ(text(project.files()[2]), "\n\n\nx = 1\n");
    EXPECT_EQ(project.describe(ModulePath::filesystem(project.files()[0])), file.string());
    EXPECT_EQ(project.describe(ModulePath::filesystem(project.files()[2])),
              file.string() + " (module `pkg/a.py`)");
    // Moving the project keeps its directory; only the last owner removes it.
    MarkedProject moved = std::move(*laid.value());
    // The moved-from project still exists at this point; the directory must also survive its
    // destruction at the end of the block, until `moved` goes.
    EXPECT_TRUE(std::filesystem::exists(root / "pkg/a.py"));
  }
  EXPECT_FALSE(std::filesystem::exists(root));
}

// Covers a path that climbs out of the project, an absolute path, a wrong extension and two kinds
// of duplicate. The `case.py:N` part of the expected text checks that the line reported is the
// marker's own, not that of the module after it.
TEST(MarkedProjectTest, MarkersThatNameNoModuleOfTheProjectAreRefused) {
  TempTree tree;
  struct Case {
    const char *text;
    const char *error;
  };
  const Case cases[] = {
      {"x = 1\n# --- ../outside.py\n", "case.py:2: `# --- ../outside.py` names no module inside"},
      {"# --- /etc/a.py\n", "case.py:1: `# --- /etc/a.py` names no module"},
      {"# --- notes.txt\n", "`# --- notes.txt` names no module"},
      {"# --- a.py\n# --- a.py\n", "case.py:2: the module `a.py` is written twice"},
      // The file's own module is there too, under the file's name.
      {"# --- case.py\n", "case.py:1: the module `case.py` is written twice"},
  };
  for (const Case &c : cases) {
    auto laid = MarkedProject::lay_out(tree.write("case.py", c.text));
    ASSERT_FALSE(laid.ok()) << c.text;
    EXPECT_THAT(laid.error().alternate(), HasSubstr(c.error)) << c.text;
  }
}

// `check --expectations` on a file of several modules: the outcome, or the failure's text.
std::string check_expectations(const TempTree &tree, const std::string &text) {
  // Fixes the Python version and turns off the interpreter query, so the outcome does not depend
  // on an interpreter installed on the machine.
  tree.write("torvane.toml", "python-version = \"3.12\"\nskip-interpreter-query = true\n");
  auto outcome = run({"torvane", "check", "--expectations", "--summary=none",
                      tree.write("case.py", text).native()});
  // Success and failure both become text, so a test can compare either one and a mismatch shows
  // the actual message.
  if (!outcome.ok()) return failure_line(outcome.error());
  return "status " + std::to_string(*outcome);
}

TEST(MarkedProjectTest, ExpectationsOfEveryModuleAreCheckedAndFailuresNameTheFileAndLine) {
  const std::string modules = "from pkg.a import x\n"
                              "y: str = x  # E: `int` is not assignable to variable `y`\n"
                              "# --- pkg/__init__.py\n"
                              "# --- pkg/a.py\n";
  // One tree serves all three runs; each call writes `case.py` anew.
  TempTree tree;
  // Status 0 although both modules contain type errors: each error is matched by an expectation on
  // its own line.
  EXPECT_EQ(check_expectations(tree, modules + "x: int = 'a'  # E: `Literal['a']` is not\n"),
            "status 0");
  // A wrong expectation in another module is reported at its line of the file.
  const std::string failure =
      check_expectations(tree, modules + "x: int = 'a'  # E: something else\n");
  EXPECT_THAT(failure, HasSubstr("case.py (module `pkg/a.py`): can't find error (line 5): "
                                 "something else"));
  // So is one of the file's own module, named as the file.
  const std::string own = check_expectations(
      tree, "x: int = 1  # E: nothing\n# --- pkg/__init__.py\n# --- pkg/a.py\nx = 1\n");
  // No error arises in this sample, so the failure is about the number of errors, not about a text
  // that was not found.
  EXPECT_THAT(own, HasSubstr("case.py: expected 1 errors, but got 0"));
  // The file's own module is named by the file alone, without a module suffix.
  EXPECT_THAT(own, ::testing::Not(HasSubstr("module `")));
}

} // namespace marked_project_test
} // namespace torvane::commands
