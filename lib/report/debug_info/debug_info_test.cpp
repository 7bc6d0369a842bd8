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

// The report writes its strings itself; they must be the bytes the JSON library would print,
// escapes, non-ASCII text and bad UTF-8 (replaced) included.
TEST(DebugInfoTest, StringsAsTheJsonLibraryPrintsThem) {
  using namespace std::string_view_literals;
  for (std::string_view text :
       {""sv, "plain"sv, "q\"uote\\back"sv, "\b\f\n\r\t"sv, "\0\x01\x1f\x7f"sv, "{\"key\":"sv,
        "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"sv, "\xc3"sv,
        "a\xff"
        "b"sv,
        "\xc0\xaf"sv, "\xed\xa0\x80"sv, "\xf4\x90\x80\x80"sv, "\xe2\x82"sv,
        "x\xe2\x82\xac"
        "y\x80"sv}) {
    std::string out = "[";
    append_json_string(out, text);
    EXPECT_EQ(out,
              "[" + nlohmann::ordered_json(std::string(text))
                        .dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace))
        << ::testing::PrintToString(std::string(text));
  }
}

} // namespace
} // namespace torvane::report
