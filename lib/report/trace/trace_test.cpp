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
