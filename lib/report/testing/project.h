// The small project every report test runs over (`lib/report/testdata/project`): a package
// with a class hierarchy, methods, parameters with defaults and annotations, a lambda, an
// f-string, a dotted import, a re-export through the package's `__init__`, and a module that
// imports from both. The end-to-end tests run `torvane check` over a copy of the same files and
// of `pkg/tasks.py` (functions without return annotations, one of them async; methods that
// override).

#pragma once

#include "lib/state/testing/project.h"

#include <fstream>
#include <iterator>

namespace torvane::testing {

inline void write_report_project(TestProject &p) {
  const char *root = std::getenv("TORVANE_SOURCE_DIR");
  const std::filesystem::path dir =
      std::filesystem::path(root ? root : ".") / "lib/report/testdata/project";
  for (const char *file : {"pkg/__init__.py", "pkg/shapes.py", "main.py"}) {
    std::ifstream in(dir / file, std::ios::binary);
    EXPECT_TRUE(in.good()) << "cannot read " << (dir / file);
    p.file(file, std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
  }
}

} // namespace torvane::testing
