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

// The report handed over in pieces is the text in memory, whatever the number of workers, and
// a failing sink ends it with its error and is not called again.
TEST(DebugInfoTest, PiecesInOrderAndAFailingSink) {
  testing::TestProject project("debug_info_pieces");
  testing::write_report_project(project);
  testing::ReportRun run = testing::run_for_reports(project, 4);
  const std::string whole = debug_info(*run.transaction, run.handles, true);
  for (int attempt = 0; attempt < 5; ++attempt) {
    std::vector<std::string> pieces;
    Status done =
        write_debug_info(*run.transaction, run.handles, true, [&](std::string_view piece) {
          pieces.emplace_back(piece);
          return Status(Ok{});
        });
    ASSERT_TRUE(done.ok());
    // The prefix, one piece per module, the closing braces.
    EXPECT_EQ(pieces.size(), run.handles.size() + 2);
    std::string joined;
    for (const std::string &piece : pieces) joined += piece;
    EXPECT_EQ(joined, whole);
  }
  size_t calls = 0;
  Status failed = write_debug_info(*run.transaction, run.handles, false, [&](std::string_view) {
    return ++calls == 2 ? Status(Error("disk full")) : Status(Ok{});
  });
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(), "disk full");
  EXPECT_EQ(calls, 2u);
}

// A run that builds none of the editor's data (as a check whose only report is this one) has
// the same keys, answers and diagnostics, and so the same report; it keeps the answers and
// drops the syntax trees.
TEST(DebugInfoTest, SameWithoutTheEditorsData) {
  testing::TestProject project("debug_info_no_editor");
  testing::write_report_project(project);
  testing::ReportRun full = testing::run_for_reports(project);
  testing::ReportRun lean = testing::run_for_reports(project, 1, EditorData::None);
  for (const Handle &h : full.handles) {
    EXPECT_NE(lean.transaction->get_answers(h), nullptr) << h.module().as_str();
    EXPECT_EQ(lean.transaction->get_ast(h), nullptr) << h.module().as_str();
    EXPECT_NE(full.transaction->get_ast(h), nullptr) << h.module().as_str();
  }
  EXPECT_EQ(debug_info(*lean.transaction, lean.handles, false),
            debug_info(*full.transaction, full.handles, false));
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
