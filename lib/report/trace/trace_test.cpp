// The type trace of the report project, as a golden file.

#include "lib/report/testing/project.h"
#include "lib/report/testing/run.h"
#include "lib/report/trace/trace.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace torvane::report {
namespace {

TEST(TraceTest, ProjectGolden) {
  testing::TestProject project("trace");
  testing::write_report_project(project);
  testing::ReportRun run = testing::run_for_reports(project);
  std::string text = trace(*run.transaction, run.handles);
  nlohmann::json parsed = nlohmann::json::parse(text);
  const nlohmann::json &main = parsed["modules"][2];
  EXPECT_EQ(main["name"], "main");
  // `shape` in `print(shape.area(), DEFAULT)` is not traced (it is inside a call); the
  // annotated target is, and `DEFAULT`'s definition is in pkg/shapes.py.
  EXPECT_TRUE(main["types"].contains("4:1-6"));
  // An attribute target (`self.name = name`) has the type hover shows at its name.
  EXPECT_EQ(parsed["modules"][1]["types"]["12:9-18"], "str");
  EXPECT_EQ(text.back(), '}');
  testing::expect_golden("trace.json", testing::without_root(text, project.root()));
}

// Each traced expression has the type hover shows at it, where that is not the type recorded
// for the expression: the name of an augmented assignment (the type it binds), a class field
// declared in a base (its declared type), a class base that records no type.
TEST(TraceTest, TypesAreWhatHoverShows) {
  testing::TestProject project("trace_hover");
  project.file("main.py", R"(from typing import NamedTuple
class Base:
    kind: str = ""
class Row(Base):
    kind = "row"
class Point(NamedTuple):
    x: int
def f() -> None:
    n = 0
    n += 1
)");
  testing::ReportRun run = testing::run_for_reports(project);
  nlohmann::json parsed = nlohmann::json::parse(trace(*run.transaction, run.handles));
  const nlohmann::json *main = nullptr;
  for (const nlohmann::json &m : parsed["modules"]) {
    if (m["name"] == "main") main = &m;
  }
  ASSERT_NE(main, nullptr);
  const nlohmann::json &types = (*main)["types"];
  EXPECT_EQ(types.value("5:5-9", ""), "str");
  EXPECT_EQ(types.value("6:13-23", ""), "type[NamedTuple]");
  EXPECT_EQ(types.value("10:5-6", ""), "int");
}

// A run that keeps the recorded types and the trees but none of the editor's other data (as a
// check whose only later reader is this report) gives the same trace.
TEST(TraceTest, SameWithOnlyTypesAndTrees) {
  testing::TestProject project("trace_types_and_trees");
  testing::write_report_project(project);
  testing::ReportRun full = testing::run_for_reports(project);
  testing::ReportRun lean = testing::run_for_reports(project, 1, EditorData::TypesAndTrees);
  for (const Handle &h : lean.handles) EXPECT_NE(lean.transaction->get_ast(h), nullptr);
  EXPECT_EQ(trace(*lean.transaction, lean.handles), trace(*full.transaction, full.handles));
}

} // namespace
} // namespace torvane::report
