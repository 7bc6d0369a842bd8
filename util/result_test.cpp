/*
 * A failure gathers messages on its way up here: the digit parser makes the root cause, the pair
 * parser adds one context per digit through TORVANE_TRY, and the status check hands the same chain
 * on through TORVANE_RETURN_IF_ERROR.
 */
#include "util/result.h"

#include <gtest/gtest.h>

#include <string>

namespace torvane {
namespace {

Result<int> parse_digit(char c) {
  if (c < '0' || c > '9') return Error::format("`{}` is not a digit", c);
  return c - '0';
}

// `text` must hold at least two characters; any after them are ignored. "42" gives 4 * 10 + 2.
Result<int> parse_pair(std::string_view text) {
  TORVANE_TRY(int a, parse_digit(text[0]).context("While reading the first digit"));
  TORVANE_TRY(int b, parse_digit(text[1]).context("While reading the second digit"));
  return a * 10 + b;
}

Status check_pair(std::string_view text) {
  TORVANE_RETURN_IF_ERROR(parse_pair(text));
  return Ok{};
}

TEST(Result, ValueAndErrorPaths) {
  auto good = parse_pair("42");
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(*good, 42);

  // `4` parses, so only the second digit fails; the outer context makes three messages, hence two
  // causes, which report() numbers 0 and 1.
  auto bad = parse_pair("4x").context("While parsing `4x`");
  ASSERT_FALSE(bad.ok());
  const Error &e = bad.error();
  EXPECT_EQ(e.message(), "While parsing `4x`");
  ASSERT_EQ(e.causes().size(), 2u);
  EXPECT_EQ(e.causes()[0], "While reading the second digit");
  EXPECT_EQ(e.root_cause(), "`x` is not a digit");
  EXPECT_EQ(e.alternate(),
            "While parsing `4x`: While reading the second digit: `x` is not a digit");
  EXPECT_EQ(e.report(), "While parsing `4x`\n\nCaused by:\n    0: While reading the second digit\n"
                        "    1: `x` is not a digit");
  // A single cause is not numbered.
  EXPECT_EQ(Error("inner").context("outer").report(), "outer\n\nCaused by:\n    inner");

  EXPECT_TRUE(check_pair("12").ok());
  EXPECT_EQ(check_pair("a2").error().root_cause(), "`a` is not a digit");
}

TEST(Result, ContextOnSuccessIsANoOpAndSingleMessageReportHasNoCauses) {
  auto r = parse_digit('7').context("unused");
  EXPECT_EQ(*r, 7);
  Error e("plain");
  EXPECT_TRUE(e.causes().empty());
  EXPECT_EQ(e.report(), "plain");
  EXPECT_EQ(e.alternate(), "plain");
  // 'q' fails to parse, so the fallback comes back.
  EXPECT_EQ(std::move(parse_digit('q')).value_or(-1), -1);
}

} // namespace
} // namespace torvane
