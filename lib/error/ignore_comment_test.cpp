// Tests of reading, merging and rewriting the code-specific suppression comment.

#include "lib/error/ignore_comment.h"

#include <gtest/gtest.h>

namespace torvane {
namespace {

using Codes = std::vector<std::string>;

TEST(IgnoreComment, ParseAndReplaceBesideOtherComments) {
  // The body splits into " bad-return ", "", " bad-call" and "", so both trimming and the dropping
  // of empty pieces are exercised, the last one from the trailing comma.
  std::string line = "x = f()  # torvane: ignore[ bad-return ,, bad-call,]  # noqa: E501";
  size_t hash = line.find('#');
  EXPECT_EQ(parse_ignore_comment_at(line, hash), (Codes{"bad-return", "bad-call"}));
  // The "$1" must come out unchanged, which a regex-style replacement would expand.
  EXPECT_EQ(replace_ignore_comment_at(line, hash, "# torvane: ignore[a$1]"),
            "x = f()  # torvane: ignore[a$1]  # noqa: E501");
}

TEST(IgnoreComment, Recognition) {
  EXPECT_EQ(parse_ignore_comment_at("#torvane:ignore[x]", 0), (Codes{"x"}));
  // The no-break space takes two bytes in UTF-8, so skipping must advance by the width of the
  // character. An empty bracket gives an empty list, distinct from no match.
  EXPECT_EQ(parse_ignore_comment_at("#\ttorvane:\u00a0ignore  []", 0), (Codes{}));
  EXPECT_FALSE(parse_ignore_comment_at("# Torvane: ignore[x]", 0));
  EXPECT_FALSE(parse_ignore_comment_at("# torvane: ignore", 0));
  EXPECT_FALSE(parse_ignore_comment_at("# torvane: ignore[x", 0));
  // A start after the comment finds nothing.
  EXPECT_FALSE(parse_ignore_comment_at("# torvane: ignore[x] y", 3));
  // A first "#" that is not the comment is skipped.
  EXPECT_EQ(parse_ignore_comment_at("s = '#'  # torvane: ignore[y]", 0), (Codes{"y"}));
  // Without a bracket nothing matches, so the line comes back as it was.
  EXPECT_EQ(replace_ignore_comment_at("a # torvane: ignore", 2, "# new"), "a # torvane: ignore");
}

TEST(IgnoreComment, ReplacesOnlyTheFirst) {
  // The second comment stays, since the search is not repeated after a replacement.
  EXPECT_EQ(replace_ignore_comment_at("# torvane: ignore[a] # torvane: ignore[b]", 0, "# c"),
            "# c # torvane: ignore[b]");
}

TEST(IgnoreComment, Merge) {
  EXPECT_EQ(merge_error_codes({"b", "a"}, {"a", "c"}), "# torvane: ignore[a, b, c]");
  // Byte order puts "B" (0x42) before "a" (0x61).
  EXPECT_EQ(merge_error_codes({"B"}, {"a"}), "# torvane: ignore[B, a]");
  EXPECT_EQ(merge_error_codes({}, {}), "# torvane: ignore[]");
}

} // namespace
} // namespace torvane
