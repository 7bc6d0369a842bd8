// Tests of the test helpers: marked spans and found ranges.

#include "util/testing/marked_text.h"

#include <gtest/gtest.h>

namespace torvane::testing {
namespace {

struct Range {
  TextSize start;
  TextSize end;
  friend bool operator==(Range, Range) = default;
};

TEST(MarkedText, SpansAreNumberedByTheirOpeningMark) {
  MarkedText<Range> m("⟦def⟧ f(⟦x: ⟦int⟧⟧) -> ⟦⟧None: # é⟦ü⟧");
  EXPECT_EQ(m.text(), "def f(x: int) -> None: # éü");
  ASSERT_EQ(m.size(), 5u);
  EXPECT_EQ(m[0], (Range{0, 3}));
  // Nested spans: the outer one keeps number 1 although the inner closes first. Both end at byte
  // 12, but x starts at 6 and int at 9.
  EXPECT_EQ(m[1], (Range{6, 12}));
  EXPECT_EQ(m[2], (Range{9, 12}));
  EXPECT_EQ(m[3], (Range{17, 17}));
  EXPECT_EQ(m.offset_of(3), 17u);
  // Offsets count bytes: é takes two.
  EXPECT_EQ(m[4], (Range{27, 29}));
  EXPECT_EQ(MarkedText<Range>("plain").size(), 0u);
}

TEST(MarkedText, BadMarksAreBrokenTests) {
  EXPECT_DEATH(MarkedText<Range>("a⟧"), "a span closes at byte 1 that was never opened");
  // A closing mark ends the innermost open span, here the one around b, so the first stays open.
  EXPECT_DEATH(MarkedText<Range>("⟦a⟦b⟧"), "1 span\\(s\\) never closed");
  EXPECT_DEATH(MarkedText<Range>("⟦a⟧")[1], "no span 1 in \"a\": it has 1");
}

TEST(FindRange, NthOccurrence) {
  EXPECT_EQ(find_range<Range>("x = x + 1", "x"), (Range{0, 1}));
  EXPECT_EQ(find_range<Range>("x = x + 1", "x", 1), (Range{4, 5}));
  // Matches may overlap: the search resumes one byte after the previous start, so aa is found at
  // 0, then at 1.
  EXPECT_EQ(find_range<Range>("aaa", "aa", 1), (Range{1, 3}));
  EXPECT_DEATH(find_range<Range>("x = x", "x", 2), "no occurrence 2 of \"x\" in \"x = x\"");
}

} // namespace
} // namespace torvane::testing
