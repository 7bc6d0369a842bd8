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
  EXPECT_EQ(text.back(), '}');
  testing::expect_golden("trace.json", testing::without_root(text, project.root()));
}

} // namespace
} // namespace torvane::report
