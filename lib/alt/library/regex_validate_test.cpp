// The pattern scanner on a table of patterns: each fault with its smallest pattern, the
// constructs that must not be mistaken for faults, verbose-mode comments and inline flags, and
// the syntax the scanner leaves undetermined.

#include "lib/alt/library/regex_validate.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace torvane::alt {
namespace {

using Kind = PatternCheck::Kind;

// One table row: a pattern, how it is scanned and what must come out. The views refer to string
// literals, which outlive the table. A view built from a literal ends at the first NUL, so a
// pattern holding a zero byte would need an explicit length.
struct Case {
  std::string_view pattern;
  // Only the starting state, since flags inside the pattern can change it: `(?x)a#(` is valid with
  // false here because `(?x)` turns comments on and `#(` is then skipped.
  bool verbose;
  Kind kind;
  std::string_view message; // for `Invalid`
};

// A scan ends at its first fault or undetermined construct, so `(?z)(` stops at `z` and the open
// group after it is never reported. In the verbose row `#\\\n)\n)` the backslash and line feed are
// skipped as a pair, the first `)` is still comment text, the next line feed ends the comment, and
// the last `)` finds no open group.
constexpr Case kCases[] = {
    // The seven faults.
    {"(a", false, Kind::Invalid, "missing ), unterminated subpattern"},
    {"a)", false, Kind::Invalid, "unbalanced parenthesis"},
    {"[a", false, Kind::Invalid, "unterminated character set"},
    {"[", false, Kind::Invalid, "unterminated character set"},
    {"a\\", false, Kind::Invalid, "bad escape (end of pattern)"},
    {"[a\\", false, Kind::Invalid, "bad escape (end of pattern)"},
    {"(?#a", false, Kind::Invalid, "missing ), unterminated comment"},
    {"(?P<a", false, Kind::Invalid, "missing >, unterminated name"},
    {"(?(1", false, Kind::Invalid, "missing ), unterminated conditional"},
    {"(?", false, Kind::Invalid, "missing ), unterminated subpattern"},
    {"((a)", false, Kind::Invalid, "missing ), unterminated subpattern"},
    {"(?:a", false, Kind::Invalid, "missing ), unterminated subpattern"},
    {"(?P<n>a", false, Kind::Invalid, "missing ), unterminated subpattern"},
    {"(?<=a", false, Kind::Invalid, "missing ), unterminated subpattern"},
    // Valid patterns.
    {"", false, Kind::Valid, ""},
    {"abc", false, Kind::Valid, ""},
    {"(a)(b(c))", false, Kind::Valid, ""},
    {"[]a]", false, Kind::Valid, ""},
    {"[^]a]", false, Kind::Valid, ""},
    {"[^^]", false, Kind::Valid, ""},
    {"[]^]", false, Kind::Valid, ""},
    {"[(]", false, Kind::Valid, ""},
    {"[)]", false, Kind::Valid, ""},
    {"\\(", false, Kind::Valid, ""},
    {"\\)", false, Kind::Valid, ""},
    {"[\\]]", false, Kind::Valid, ""},
    {"\\[", false, Kind::Valid, ""},
    {"(?#a(b)", false, Kind::Valid, ""},
    {"(?(1)a|b)", false, Kind::Valid, ""},
    {"(?P<n>a)(?P=n)", false, Kind::Valid, ""},
    {"(?<!a)b(?<=c)", false, Kind::Valid, ""},
    {"(?=a)(?!b)(?>c)", false, Kind::Valid, ""},
    {"a#(", true, Kind::Valid, ""},
    {"a#(\nb", true, Kind::Valid, ""},
    {"[#(]", true, Kind::Valid, ""},
    {"(?i)a", false, Kind::Valid, ""},
    {"(?a-x:a)", false, Kind::Valid, ""},
    {"(?-i:a)", false, Kind::Valid, ""},
    // Verbose mode: comments hide parentheses; inline flags turn it on and off.
    {"a#(", false, Kind::Invalid, "missing ), unterminated subpattern"},
    {"a#(\n(", true, Kind::Invalid, "missing ), unterminated subpattern"},
    {"(?x)a#(", false, Kind::Valid, ""},
    {"(?x:a)#(", false, Kind::Invalid, "missing ), unterminated subpattern"},
    {"(?x:a#()", false, Kind::Invalid, "missing ), unterminated subpattern"},
    {"(?x:a#)", false, Kind::Invalid, "missing ), unterminated subpattern"},
    {"(?-x:a#()", true, Kind::Invalid, "missing ), unterminated subpattern"},
    {"(?-x:a)#(", true, Kind::Valid, ""},
    {"#\\\n)", true, Kind::Valid, ""},
    {"#\\\n)\n)", true, Kind::Invalid, "unbalanced parenthesis"},
    // Undetermined syntax reports nothing, whatever follows.
    {"(?<a>x)(", false, Kind::Undetermined, ""},
    {"(?z)(", false, Kind::Undetermined, ""},
    {"(?i", false, Kind::Undetermined, ""},
    {"(?:)", false, Kind::Valid, ""},
    {"(?i-x)(", false, Kind::Undetermined, ""},
    {"(?-x)(", false, Kind::Undetermined, ""},
    {"(?i--s:a)", false, Kind::Undetermined, ""},
    {"(?-a:a)", false, Kind::Undetermined, ""},
    {"(?P>a)", false, Kind::Undetermined, ""},
    {"(?Pa)", false, Kind::Undetermined, ""},
};

TEST(RegexValidateTest, TableOfPatterns) {
  for (const Case &c : kCases) {
    // The rows share the expectations below, so a failure needs its pattern named. The verbose
    // mark tells apart rows such as `a#(`, which is listed with both settings.
    SCOPED_TRACE(::testing::Message()
                 << "pattern " << std::string(c.pattern) << (c.verbose ? " (verbose)" : ""));
    PatternCheck r = validate_pattern(c.pattern, c.verbose);
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch.
    EXPECT_EQ(r.kind, c.kind);
    // Other kinds carry an empty message, so text put in such a row would go unchecked.
    if (c.kind == Kind::Invalid) {
      EXPECT_EQ(r.message, c.message);
    }
  }
}

// Non-ASCII bytes are members like any other byte.
TEST(RegexValidateTest, NonAsciiBytesAreOrdinary) {
  // The two bytes of one UTF-8 character are each stepped over singly, and the group still closes.
  EXPECT_EQ(validate_pattern("(\xc3\xa9)", false).kind, Kind::Valid);
  // The first byte moves the set from just opened to inside, the second leaves it there, and the
  // input ends before a `]`.
  EXPECT_EQ(validate_pattern("[\xc3\xa9", false).message, "unterminated character set");
}

} // namespace
} // namespace torvane::alt
