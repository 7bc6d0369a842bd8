// Which package directories "Convert package to module" may remove: the conversion deletes the
// directory with everything in it, so it is offered only when nothing but the `__init__` file
// would go, compiled caches aside.

#include "lib/lsp/non_wasm/internal.h"

#include "lib/state/testing/project.h"

#include <gtest/gtest.h>

namespace torvane::lsp {
namespace {

TEST(ConvertModulePackage, OnlyTheInitFileAndItsCachesMayGo) {
  testing::TestProject project(testing::per_test_name("convert_package"));
  project.raw("solo/__init__.py", "");
  // An imported package has its bytecode cache beside `__init__.py`: deleting that loses
  // nothing, so the package still counts as holding only its `__init__` file.
  project.raw("cached/__init__.py", "");
  project.raw("cached/__pycache__/__init__.cpython-311.pyc", "");
  project.raw("stub/__init__.pyi", "");
  project.raw("full/__init__.py", "");
  project.raw("full/mod.py", "");
  project.raw("data/__init__.py", "");
  project.raw("data/table.csv", "");
  project.raw("nested/__init__.py", "");
  project.raw("nested/sub/__init__.py", "");
  project.raw("other/__init__.py", "");
  project.raw("other/__init__.pyi", "");
  struct Case {
    std::string dir;
    std::string init;
    bool empty;
  } cases[] = {
      {"solo", "__init__.py", true},
      {"cached", "__init__.py", true},
      {"stub", "__init__.pyi", true},
      {"full", "__init__.py", false},
      {"data", "__init__.py", false},
      {"nested", "__init__.py", false},
      // The stub beside the source would be lost.
      {"other", "__init__.py", false},
      // A directory that cannot be read is never taken for empty.
      {"missing", "__init__.py", false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(package_dir_is_empty(project.root() / c.dir, c.init), c.empty) << c.dir;
  }
}

} // namespace
} // namespace torvane::lsp
