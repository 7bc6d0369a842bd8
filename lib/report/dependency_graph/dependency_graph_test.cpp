// The dependency graph of the report project: main uses both modules of the package, the
// package's `__init__` re-exports from pkg.shapes, and pkg.shapes uses only the standard
// library, which is left out.

#include "lib/report/dependency_graph/dependency_graph.h"
#include "lib/report/testing/project.h"
#include "lib/report/testing/run.h"

#include <gtest/gtest.h>

namespace torvane::report {
namespace {

TEST(DependencyGraphTest, ProjectGraph) {
  testing::TestProject project("dependency_graph");
  testing::write_report_project(project);
  testing::ReportRun run = testing::run_for_reports(project, 4);
  std::string text =
      testing::without_root(dependency_graph(*run.transaction, run.handles), project.root());
  EXPECT_EQ(text, R"({
  "modules": {
    "<root>/main.py": [
      "<root>/pkg/__init__.py",
      "<root>/pkg/shapes.py"
    ],
    "<root>/pkg/__init__.py": [
      "<root>/pkg/shapes.py"
    ],
    "<root>/pkg/shapes.py": []
  }
})");
  EXPECT_EQ(dependency_graph(*run.transaction, {}), "{\n  \"modules\": {}\n}");
}

} // namespace
} // namespace torvane::report
