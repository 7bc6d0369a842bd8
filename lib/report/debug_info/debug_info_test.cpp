// The debug info report of the report project, as a golden file, and its two forms.

#include "lib/report/debug_info/debug_info.h"
#include "lib/report/testing/project.h"
#include "lib/report/testing/run.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace torvane::report {
namespace {

TEST(DebugInfoTest, ProjectGolden) {
  testing::TestProject project("debug_info");
  testing::write_report_project(project);
  testing::ReportRun run = testing::run_for_reports(project);
  std::string text = debug_info(*run.transaction, run.handles, false);
  // Every binding entry starts a line, and the text is JSON again once the breaks are gone.
  nlohmann::json parsed = nlohmann::json::parse(text);
  const nlohmann::json &modules = parsed["modules"];
  ASSERT_EQ(modules.size(), 3u);
  EXPECT_TRUE(modules["pkg.shapes"]["errors"].is_array());
  for (const auto &b : modules["main"]["bindings"]) {
    EXPECT_EQ(b.size(), 4u);
  }
  testing::expect_golden("debug_info.json", testing::without_root(text, project.root()));
  EXPECT_EQ(debug_info(*run.transaction, {}, true), "var data = {\"modules\":{}}");
}

TEST(DebugInfoTest, JavaScriptFileNames) {
  for (auto [name, js] : std::vector<std::pair<std::string, bool>>{{"out.js", true},
                                                                   {"out.json.js", true},
                                                                   {"dir/a.js", true},
                                                                   {"out.json", false},
                                                                   {"out.JS", false},
                                                                   {".js", false},
                                                                   {"js", false},
                                                                   {"..", false}}) {
    EXPECT_EQ(wants_javascript(name), js) << name;
  }
}

} // namespace
} // namespace torvane::report
