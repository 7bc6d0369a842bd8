/*
 * Pins how suppression comments are recognised, from the text of one comment down to the helpers
 * beneath it. A table runs whole comments through parse_suppression_segment, while further tests
 * drive a Lexer by hand to see how much input each step consumes. The remaining tests fix the line
 * ranges of a text and the round trip between enum values and their spellings.
 */
#include "python_model/suppression.h"

#include <gtest/gtest.h>

namespace torvane {
namespace {

// One row of the table. The segment includes its leading `#`, and codes are compared only when a
// tool is expected.
struct SegmentCase {
  const char *segment;
  std::optional<Tool> tool; // nullopt: not a suppression
  std::vector<std::string> codes;
};

TEST(SuppressionSegment, EveryCommentForm) {
  // Brackets are read leniently here: `[a` without its end still gives the code a, and `[]` gives
  // one empty code rather than none. A row without brackets expects an empty list, so the two
  // forms stay distinguishable.
  const SegmentCase cases[] = {
      // The program's own form and the generic one.
      {"# torvane: ignore", Tool::Torvane, {}},
      {"# torvane: ignore[a, b]", Tool::Torvane, {"a", "b"}},
      {"# torvane: ignore [a]", Tool::Torvane, {"a"}},
      {"# torvane: ignore[a", Tool::Torvane, {"a"}},
      {"# torvane: ignore[]", Tool::Torvane, {""}},
      {"# torvane: ignore[a,,b]", Tool::Torvane, {"a", "", "b"}},
      {"# torvane: ignore[bad-return] trailing text", Tool::Torvane, {"bad-return"}},
      {"# type: ignore", Tool::Type, {}},
      {"# type:ignore", Tool::Type, {}},
      {"#type: ignore", Tool::Type, {}},
      {"# type:   ignore", Tool::Type, {}},
      {"# type: ignore[attr]", Tool::Type, {"attr"}},
      {"# type: ignore.", Tool::Type, {}},
      {"# type: ignore  because of X", Tool::Type, {}},
      {"# type: ignore: reason", Tool::Type, {}},
      {"# type: ignore\xE3\x80\x80"
       "reason",
       Tool::Type,
       {}}, // ideographic space
      // Other tools.
      {"# pyright: ignore[reportGeneralTypeIssues]", Tool::Pyright, {"reportGeneralTypeIssues"}},
      {"# mypy: ignore", Tool::Mypy, {}},
      {"# ty: ignore[x]", Tool::Ty, {"x"}},
      {"# zuban: ignore", Tool::Zuban, {}},
      {"# vask: ignore", Tool::Vask, {}},
      {"# vask-ignore", Tool::Vask, {}},
      {"# vask-ignore[E1]", Tool::Vask, {"E1"}},
      {"# vask-fixme: reason", Tool::Vask, {}},
      {"# vask-fixme[7]: message", Tool::Vask, {"7"}},
      // Longer words and near misses.
      {"# type: ignored", std::nullopt, {}},
      {"# type: ignore_all", std::nullopt, {}},
      {"# type: ignore-errors", std::nullopt, {}},
      {"# type: ignore\xC3\xA9", std::nullopt, {}}, // a letter continues the word
      {"# type: ignore2", std::nullopt, {}},
      {"# mypy: ignore-errors", std::nullopt, {}},
      {"# vask-ignore-all-errors", std::nullopt, {}},
      {"# type:", std::nullopt, {}},
      {"# type:    ", std::nullopt, {}},
      {"# type : ignore", std::nullopt, {}},
      {"# Type: ignore", std::nullopt, {}},
      {"# TYPE: ignore", std::nullopt, {}},
      {"# type: IGNORE", std::nullopt, {}},
      {"# types: ignore", std::nullopt, {}},
      {"# :ignore", std::nullopt, {}},
      {"# noqa", std::nullopt, {}},
      {"# vask ignore", std::nullopt, {}},
      {"#", std::nullopt, {}},
  };
  for (const auto &c : cases) {
    auto got = parse_suppression_segment(c.segment);
    // A mismatch here leaves the whole test, because the lines below dereference both optionals.
    // The streamed segment tells which row failed.
    ASSERT_EQ(got.has_value(), c.tool.has_value()) << c.segment;
    if (!got) continue;
    EXPECT_EQ(got->tool, *c.tool) << c.segment;
    EXPECT_EQ(got->codes, c.codes) << c.segment;
  }
}

// A recognised prefix is consumed together with its colon, so `type:ignore` leaves `ignore`. A
// failed match must leave the lexer where it was: `type :ignore` is still whole afterwards, so a
// caller can try something else on the same text.
TEST(SuppressionSegment, ToolPrefix) {
  Lexer a("type:ignore");
  EXPECT_EQ(a.starts_with_tool(), Tool::Type);
  EXPECT_EQ(a.rest(), "ignore");
  Lexer b("type :ignore");
  EXPECT_EQ(b.starts_with_tool(), std::nullopt);
  EXPECT_EQ(b.rest(), "type :ignore");
  Lexer c("pyright:");
  EXPECT_EQ(c.starts_with_tool(), Tool::Pyright);
  Lexer d("unknowntool: ignore");
  EXPECT_EQ(d.starts_with_tool(), std::nullopt);
}

// This parser starts after the tool prefix and is stricter than the segment parser: an unclosed
// bracket fails, and blank codes are dropped, so `[a, , b]` gives a and b. What follows the body
// is handed back unjudged, as with `foo` in `ignore-errorsfoo`; rejecting such a tail is left to
// the caller.
TEST(SuppressionSegment, IgnoreErrorsBody) {
  Lexer a("ignore-errors");
  auto ra = parse_ignore_errors_body(a);
  ASSERT_TRUE(ra);
  EXPECT_TRUE(ra->codes.empty());
  EXPECT_EQ(ra->rest, "");
  Lexer b("ignore-errors[a, , b] x");
  auto rb = parse_ignore_errors_body(b);
  ASSERT_TRUE(rb);
  EXPECT_EQ(rb->codes, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(rb->rest, " x");
  Lexer c("ignore-errors[a");
  EXPECT_FALSE(parse_ignore_errors_body(c));
  Lexer d("ignore-errorsfoo");
  auto rd = parse_ignore_errors_body(d);
  ASSERT_TRUE(rd);
  EXPECT_TRUE(rd->codes.empty());
  EXPECT_EQ(rd->rest, "foo");
  Lexer e("ignore");
  EXPECT_FALSE(parse_ignore_errors_body(e));
}

TEST(PhysicalLines, Breaks) {
  // The three numbers are the line's start, the end of its content and the end including its
  // terminator. Here `\r\n` is one break: the first line has content 0 to 1 and ends at 3, where
  // the next begins. A last line without a terminator has equal second and third numbers.
  EXPECT_EQ(physical_line_ranges("a\r\nb"), (std::vector<PhysicalLine>{{0, 1, 3}, {3, 4, 4}}));
  // A final newline closes its line and does not open an empty one after it.
  EXPECT_EQ(physical_line_ranges("a\n"), (std::vector<PhysicalLine>{{0, 1, 2}}));
  // A lone `\r` also breaks a line, and the second of two newlines makes an empty line whose start
  // and content end are both 4.
  EXPECT_EQ(physical_line_ranges("a\rb\n\n"),
            (std::vector<PhysicalLine>{{0, 1, 2}, {2, 3, 4}, {4, 4, 5}}));
  EXPECT_TRUE(physical_line_ranges("").empty());
  // Texts without "\r" take the scan for "\n" alone: empty lines and a last line unended.
  EXPECT_EQ(physical_line_ranges("\n\nbc"),
            (std::vector<PhysicalLine>{{0, 0, 1}, {1, 1, 2}, {2, 4, 4}}));
  EXPECT_EQ(physical_line_ranges("ab"), (std::vector<PhysicalLine>{{0, 2, 2}}));
}

TEST(SuppressionSpellings, ToolsAndBehaviors) {
  // Going from value to spelling and back for each listed tool catches a spelling that was changed
  // on one side only.
  for (Tool t : kAllTools) EXPECT_EQ(tool_from_str(tool_spelling(t)).value(), t);
  // Spellings are matched with their case. The message lists the accepted names in a fixed order,
  // so adding a tool changes this text too.
  auto bad = tool_from_str("Type");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "unknown variant `Type`, expected one of `type`, `torvane`, "
                                   "`pyright`, `mypy`, `ty`, `vask`, `zuban`");
  for (auto b : kAllUnknownTagBehaviors) {
    EXPECT_EQ(unknown_tag_behavior_from_str(unknown_tag_behavior_spelling(b)).value(), b);
  }
  EXPECT_FALSE(unknown_tag_behavior_from_str("Suppress").ok());
  EXPECT_EQ(to_effect(TypeIgnoreUnknownTagBehavior::DowngradeToWarning),
            SuppressionEffect::DowngradeToWarning);
  EXPECT_EQ(tool_help(Tool::Mypy), "Enables `# mypy: ignore-errors`");
}

} // namespace
} // namespace torvane
