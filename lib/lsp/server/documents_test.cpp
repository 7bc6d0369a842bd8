// Tests of the open-document model: applying the editor's changes, URIs and virtual paths.

#include "lib/lsp/server/documents.h"

#include "lsp_messages/codec.h"

#include <gtest/gtest.h>

namespace torvane::lsp {
namespace {

lsp_types::TextDocumentContentChangeEvent ranged(uint32_t l1, uint32_t c1, uint32_t l2, uint32_t c2,
                                                 std::string text) {
  lsp_types::TextDocumentContentChangePartial change;
  change.range.start = {l1, c1};
  change.range.end = {l2, c2};
  change.text = std::move(text);
  return change;
}

TEST(ApplyChangeEvents, Cases) {
  struct Case {
    std::string text;
    std::vector<lsp_types::TextDocumentContentChangeEvent> changes;
    std::string expected;
    // How many ranges reached outside the text (or ran backwards).
    size_t outside = 0;
  };
  const Case cases[] = {
      {"abc\ndef\n", {ranged(1, 1, 1, 2, "X")}, "abc\ndXf\n"},
      // Each change applies to the result of the ones before.
      {"abc\n", {ranged(0, 0, 0, 1, "zz"), ranged(0, 0, 0, 2, "")}, "bc\n"},
      // A line past the end lands at the end; a column past a line lands after its break.
      {"a\n", {ranged(9, 3, 9, 4, "end\n")}, "a\nend\n", 1},
      {"ab\ncd", {ranged(0, 10, 0, 10, "|")}, "ab\n|cd"},
      // Past the end of the last line: clamped to the end of the text, and counted.
      {"ab", {ranged(0, 5, 0, 5, "|")}, "ab|", 1},
      // The start of the line after the last names the end of the text.
      {"ab", {ranged(1, 0, 1, 0, "\n")}, "ab\n"},
      // Columns count UTF-16 units: the emoji counts 2, é counts 1.
      {"é😀x\n", {ranged(0, 3, 0, 4, "y")}, "é😀y\n"},
      {"old", {lsp_types::TextDocumentContentChangeWholeDocument{"new"}}, "new"},
      // A backwards range inserts at its start instead of cutting.
      {"abcd", {ranged(0, 3, 0, 1, "Z")}, "abcZd", 1},
  };
  for (const Case &c : cases) {
    size_t outside = 0;
    EXPECT_EQ(apply_change_events(c.text, c.changes, &outside), c.expected) << c.text;
    EXPECT_EQ(outside, c.outside) << c.text;
  }
}

TEST(DocumentPaths, UrisAndVirtualPaths) {
  auto url = [](std::string_view text) { return lsp_types::Url::parse(text).value(); };
  EXPECT_EQ(uri_to_path(url("file:///w/m%C3%A9.py")), std::filesystem::path("/w/mé.py"));
  EXPECT_EQ(uri_to_path(url("file://localhost/w/a.py")), std::filesystem::path("/w/a.py"));
  EXPECT_FALSE(uri_to_path(url("file://server/w/a.py")));
  EXPECT_FALSE(uri_to_path(url("untitled:Untitled-1")));
  EXPECT_EQ(path_to_uri("/w/m é.py")->as_str(), "file:///w/m%20%C3%A9.py");
  EXPECT_EQ(uri_path_text("file:///w/a%20b.py?x#y"), "/w/a%20b.py");

  UnsavedFileTracker tracker;
  const auto first = tracker.ensure_path_for_open(url("untitled:Untitled-1"), "python");
  EXPECT_EQ(first, std::filesystem::path("/__torvane_virtual__/untitled/Untitled-1-0.py"));
  EXPECT_EQ(tracker.ensure_path_for_open(url("untitled:Untitled-1"), "python"), first);
  EXPECT_EQ(tracker.uri_for_path(first), "untitled:Untitled-1");
  tracker.forget_uri("untitled:Untitled-1");
  EXPECT_FALSE(tracker.uri_for_path(first));
  EXPECT_EQ(UnsavedFileTracker::sanitize_virtual_component("a b/é"), "a_b__");
}

} // namespace
} // namespace torvane::lsp
