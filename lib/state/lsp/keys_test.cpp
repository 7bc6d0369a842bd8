// Where an exported name is defined, through re-exports.

#include "lib/state/lsp/ide.h"
#include "lib/state/testing/project.h"

#include <gtest/gtest.h>

namespace torvane::ide {
namespace {

namespace fs = std::filesystem;

TEST(ExportLocation, FollowsReexportsToTheDefinition) {
  testing::TestProject project("ide_export_location");
  const fs::path impl = project.file("pkg/impl.py", "other = 0\nthing = 1\n");
  const fs::path init =
      project.file("pkg/__init__.py", "from .impl import thing as alias\nfrom .impl import *\n"
                                      "local = 2\n");
  const fs::path a = project.file("a.py", "from b import loop\n");
  const fs::path b = project.file("b.py", "from a import loop\n");
  std::unique_ptr<State> state = project.state(1);
  std::unique_ptr<CommittingTransaction> t =
      state->new_committable_transaction(Require::OnDemand, nullptr);
  std::vector<Handle> handles = project.handles();
  ASSERT_TRUE(t->run_internal(handles, Require::Everything).finished());

  struct Case {
    fs::path module;
    const char *name;
    // The defining file and the text at the range; none: no location.
    std::optional<fs::path> file;
    const char *text;
  };
  const Case cases[] = {
      {init, "local", init, "local"},
      // Renamed on the way, and through a star import.
      {init, "alias", impl, "thing"},
      {init, "other", impl, "other"},
      {init, "missing", std::nullopt, ""},
      // Two modules re-exporting the name from each other.
      {a, "loop", std::nullopt, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<TextRangeWithModule> found =
        lookup_export_location(*t, project.handle(c.module), py::Name(c.name));
    ASSERT_EQ(found.has_value(), c.file.has_value());
    if (!found) continue;
    EXPECT_EQ(found->module.path(), ModulePath::filesystem(*c.file));
    EXPECT_EQ(found->module.code_at(found->range), c.text);
  }
}

} // namespace
} // namespace torvane::ide
