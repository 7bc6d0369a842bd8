// The edit order of `infer`: edits apply from the end of the file, and edits at one offset in
// ascending order of their text, so the one that sorts last ends up first. The parameter
// records the command starts from.

#include "lib/commands/infer.h"
#include "lib/commands/internal/unified_diff.h"

#include "lib/state/testing/project.h"
#include "types/display.h"

#include <gtest/gtest.h>

namespace torvane::commands {
namespace {

using Edits = std::vector<std::pair<py::TextRange, std::string>>;

TEST(InferEdits, AppliedFromTheEndAndByTextAtOneOffset) {
  struct Case {
    std::string_view name;
    std::string text;
    Edits edits;
    std::string expected;
  } cases[] = {
      {"annotation and return",
       "def f(x=1):\n",
       {{py::TextRange::empty_at(7), ": int"}, {py::TextRange::empty_at(10), " -> int"}},
       "def f(x: int=1) -> int:\n"},
      {"two imports at one offset",
       "x = 1\n",
       {{py::TextRange::empty_at(0), "from b import B\n"},
        {py::TextRange::empty_at(0), "from a import A\n"}},
       "from b import B\nfrom a import A\nx = 1\n"},
      {"a replaced range",
       "from m import A\n",
       {{py::TextRange{14, 15}, "A, B"}},
       "from m import A, B\n"},
      {"no edits", "x = 1\n", {}, "x = 1\n"},
      {"an edit past the end is dropped", "x\n", {{py::TextRange::empty_at(9), "y"}}, "x\n"},
  };
  for (Case &c : cases) {
    EXPECT_EQ(apply_infer_edits(c.text, c.edits), c.expected) << c.name;
  }
}

TEST(InferParameters, RecordsPerParameter) {
  testing::TestProject project(testing::per_test_name("infer_parameters"));
  const std::string text = "class C:\n"
                           "    def m(self, x=1, *, y, z: str = 's'): ...\n"
                           "    @classmethod\n"
                           "    def k(cls, _cls, w): ...\n";
  const std::filesystem::path path = project.file("main.py", text);
  std::unique_ptr<State> state = project.state(1);
  std::unique_ptr<Transaction> t = state->new_transaction(Require::Everything, nullptr);
  const std::vector<Handle> handles = project.handles();
  ASSERT_TRUE(t->run_internal(handles, Require::Everything).finished());
  std::vector<std::string> got;
  for (const ParameterAnnotation &p : infer_parameter_annotations(*t, project.handle(path))) {
    got.push_back(fmt::format("{}.{} type={} at={} annotated={}", p.function, p.name,
                              p.type ? display_string(*p.type) : "none",
                              text.substr(p.position - 1, 1), p.has_annotation));
  }
  // Nothing for self, cls and _cls; the default is not part of the parameter's end.
  EXPECT_EQ(got, (std::vector<std::string>{
                     "C.m.x type=Literal[1] at=x annotated=false",
                     "C.m.y type=none at=y annotated=false",
                     "C.m.z type=Literal['s'] at=r annotated=true",
                     "C.k.w type=none at=w annotated=false",
                 }));
}

} // namespace
} // namespace torvane::commands

namespace torvane::commands {
namespace {

// What a dry run prints of a file: `diff -u`'s hunks (three lines of context, changes at most
// six lines apart in one hunk, an empty range named by the line before it).
TEST(UnifiedDiff, HunksAsDiffPrintsThem) {
  const std::string twelve = "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n";
  struct Case {
    std::string_view name;
    std::string old_text, new_text, expected;
  } cases[] = {
      {"equal texts", "a\n", "a\n", ""},
      {"one line changed", "a\nb\nc\n", "a\nB\nc\n",
       "--- f\n+++ f\n@@ -1,3 +1,3 @@\n a\n-b\n+B\n c\n"},
      {"a line inserted first", "a\n", "import x\na\n",
       "--- f\n+++ f\n@@ -1 +1,2 @@\n+import x\n a\n"},
      {"into an empty file", "", "a\n", "--- f\n+++ f\n@@ -0,0 +1 @@\n+a\n"},
      {"no line break at the end", "a", "b",
       "--- f\n+++ f\n@@ -1 +1 @@\n-a\n\\ No newline at end of file\n+b\n"
       "\\ No newline at end of file\n"},
      {"changes far apart: two hunks", twelve, "0\n" + twelve.substr(0, twelve.size() - 3) + "x\n",
       "--- f\n+++ f\n@@ -1,3 +1,4 @@\n+0\n 1\n 2\n 3\n@@ -9,4 +10,4 @@\n 9\n 10\n 11\n-12\n+x\n"},
      {"changes six lines apart: one hunk", "1\n2\n3\n4\n5\n6\n", "0\n1\n2\n3\n4\n5\n6\n9\n",
       "--- f\n+++ f\n@@ -1,6 +1,8 @@\n+0\n 1\n 2\n 3\n 4\n 5\n 6\n+9\n"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(unified_diff(c.old_text, c.new_text, "f", "f"), c.expected) << c.name;
  }
}

} // namespace
} // namespace torvane::commands
