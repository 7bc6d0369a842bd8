// The edit order of `infer`: edits apply from the end of the file, and edits at one offset in
// ascending order of their text, so the one that sorts last ends up first. The parameter
// records the command starts from.

#include "lib/commands/infer.h"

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
  ASSERT_FALSE(t->run_internal(handles, Require::Everything).has_value());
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
