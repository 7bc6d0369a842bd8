// File: lib/state/lsp/export_search_test.cpp
//
// Which modules that re-export a name are offered as places to import it from; the searches
// themselves run in the corpus (test/ide/symbols, test/ide/completion).

#include "lib/state/lsp/ide.h"

#include <gtest/gtest.h>

namespace torvane::ide {
namespace {

TEST(ExportSearch, ShouldIncludeReexport) {
  const SysInfo py312 = SysInfo::new_(PythonVersion(3, 12, 0), PythonPlatform::from_str("linux"));
  const SysInfo py38 = SysInfo::new_(PythonVersion(3, 8, 0), PythonPlatform::from_str("linux"));
  struct Case {
    const char *importing;
    const char *defining;
    const char *name;
    SysInfo sys_info;
    bool want;
  } cases[] = {
      {"socket", "_socket", "socket", py312, true},
      {"pkg", "pkg.sub.impl", "f", py312, true},
      {"lib", "lib._impl", "f", py312, true},
      {"collections.abc", "_collections_abc", "Sized", py312, true},
      {"collections.abc", "typing", "Callable", py312, true},
      {"collections.abc", "typing", "Callable", py38, false},
      {"collections.abc", "typing", "Any", py312, false},
      {"pkg.tools", "other.mod", "f", py312, false},
      {"pkg.sub", "pkg", "f", py312, false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(should_include_reexport(ModuleName::from_str(c.importing), c.sys_info,
                                      ModuleName::from_str(c.defining), c.name),
              c.want)
        << c.importing << " <- " << c.defining << "." << c.name;
  }
}

} // namespace
} // namespace torvane::ide
