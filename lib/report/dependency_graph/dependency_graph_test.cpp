// The dependency graph of the report project: main uses both modules of the package, the
// package's `__init__` re-exports from pkg.shapes, and pkg.shapes uses only the standard
// library, which is left out.

#include "lib/report/dependency_graph/dependency_graph.h"
#include "lib/report/testing/project.h"
#include "lib/report/testing/run.h"

#include <gtest/gtest.h>

#include <string>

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

// A key of the module being solved, reached back from a module solved on its behalf (a reads
// b's function, whose body reads a's), reads other modules as its own module: the attribute
// of c in a's function is a's dependency, never b's, whichever thread or order got there.
TEST(DependencyGraphTest, ReadsOfAKeyReachedBackAreItsModules) {
  const std::string expected = R"({
  "modules": {
    "<root>/a.py": [
      "<root>/b.py",
      "<root>/c.py"
    ],
    "<root>/b.py": [
      "<root>/a.py"
    ],
    "<root>/c.py": []
  }
})";
  int run_number = 0;
  for (size_t threads : {1, 8, 8, 8}) {
    testing::TestProject project("dependency_graph_back_" + std::to_string(run_number++));
    project.file("a.py", "import b\nimport c\n\nx = b.g()\n\n\ndef f():\n    return c.value\n");
    project.file("b.py", "def g():\n    import a\n\n    return a.f()\n");
    project.file("c.py", "value = 1\n");
    testing::ReportRun run = testing::run_for_reports(project, threads);
    EXPECT_EQ(
        testing::without_root(dependency_graph(*run.transaction, run.handles), project.root()),
        expected)
        << threads << " threads";
  }
}

} // namespace
} // namespace torvane::report
