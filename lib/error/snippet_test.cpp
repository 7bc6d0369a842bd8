// Tests of the snippet drawing and of the signature-mismatch details built on it.

#include "lib/error/signature_diff.h"
#include "lib/error/snippet.h"
#include "util/testing/marked_text.h"

#include <gtest/gtest.h>

namespace torvane {
namespace {

using Marked = testing::MarkedText<ByteRange>;

// Turns a marked range into an annotation. The casts are explicit because brace initialization
// rejects an implicit narrowing to the 32-bit offset fields.
SnippetAnnotation annotation(ByteRange range, std::string label, AnnotationKind kind) {
  return SnippetAnnotation{static_cast<uint32_t>(range.start), static_cast<uint32_t>(range.end),
                           std::move(label), kind};
}

TEST(Snippet, DrawsOriginGutterAndMarkers) {
  Marked src("def f():\n    return ⟦x + ⟦y⟧⟧\n");
  SnippetGroup g;
  g.snippets.push_back(Snippet{src.text(),
                               7,
                               "src/a.py",
                               {annotation(src[0], "", AnnotationKind::Main),
                                annotation(src[1], "has type `str`", AnnotationKind::Context)}});
  EXPECT_EQ(SnippetRenderer::plain().render(g), " --> src/a.py:8:12\n"
                                                "  |\n"
                                                "7 | def f():\n"
                                                "8 |     return x + y\n"
                                                "  |            ^^^^^\n"
                                                "  |                - has type `str`");
}

TEST(Snippet, MultiLineRangeNonAsciiAndEmptyRange) {
  // "é" is two bytes but one column; the wide "字" takes two columns.
  Marked src("é = ⟦(1 +\n     字)\n⟧z⟦⟧\n");
  SnippetGroup g;
  g.snippets.push_back(Snippet{src.text(),
                               9,
                               "",
                               {annotation(src[0], "sum", AnnotationKind::Main),
                                annotation(src[1], "end", AnnotationKind::Context)}});
  EXPECT_EQ(SnippetRenderer::plain().render(g), "   |\n"
                                                " 9 | é = (1 +\n"
                                                "   |     ^^^^\n"
                                                "10 |      字)\n"
                                                "   |      ^^^ sum\n"
                                                "11 | z\n"
                                                "   |  - end");
}

// A tab is four blanks wherever it stands, not a jump to the next tab stop: the one after "if x:"
// begins at column 13 and would otherwise give three. The marker lands at column 11, eight for the
// two leading tabs plus three for "if ".
TEST(Snippet, TabsDrawAsFourSpaces) {
  Marked src("\t\tif ⟦x⟧:\t# c\t\n");
  SnippetGroup g;
  g.snippets.push_back(Snippet{src.text(), 1, "", {annotation(src[0], "", AnnotationKind::Main)}});
  EXPECT_EQ(SnippetRenderer::plain().render(g), "  |\n"
                                                "1 |         if x:    # c    \n"
                                                "  |            ^");
}

// Control characters other than tab count as zero, as does the combining accent after "e". A tab
// inside text adds its full four columns, so "a\tb" is 1 + 4 + 1 = 6.
TEST(Snippet, DisplayWidths) {
  const std::pair<std::string_view, uint32_t> cases[] = {
      {"", 0},         {"return x + y", 12}, {" ~!", 3}, {"\t", 4},  {"a\tb", 6},
      {"\x01\x1f", 0}, {"\x7f", 0},          {"é", 1},   {"字x", 3}, {"e\u0301", 1},
  };
  for (const auto &[text, width] : cases) EXPECT_EQ(display_width(text), width) << text;
}

TEST(Snippet, StyledKeepsVisibleCharacters) {
  Marked src("⟦x⟧ = 1\n");
  SnippetGroup g;
  g.level = SnippetLevel::Warning;
  g.snippets.push_back(
      Snippet{src.text(), 1, "a.py", {annotation(src[0], "", AnnotationKind::Main)}});
  std::string styled = SnippetRenderer::styled().render(g);
  // The level is Warning, so the marker follows the codes for bold and yellow.
  EXPECT_NE(styled.find("\x1b[1m\x1b[33m^"), std::string::npos);
  std::string stripped;
  for (size_t i = 0; i < styled.size(); ++i) {
    // Skips one escape sequence: the inner loop stops on its closing 'm' and the outer increment
    // steps past it. This relies on every sequence in the drawing ending in 'm'.
    if (styled[i] == '\x1b') {
      while (styled[i] != 'm') ++i;
      continue;
    }
    stripped += styled[i];
  }
  EXPECT_EQ(stripped, SnippetRenderer::plain().render(g));
}

// The parameter range excludes the outer parentheses, and brackets or commas nested inside do not
// end it. The return type stops before the final colon.
TEST(SignatureDiff, Parts) {
  Marked sig("def f(⟦self, x: Callable[[int], str]⟧) -> ⟦int⟧: ...");
  auto p = signature_parts(sig.text());
  ASSERT_TRUE(p);
  EXPECT_EQ(p->params, sig[0]);
  EXPECT_EQ(p->return_type, sig[1]);
  // No parts come back when the arrow is absent or when the parameter list is never closed.
  EXPECT_FALSE(signature_parts("def f(self) : int"));
  EXPECT_FALSE(signature_parts("def f(self -> int"));
  Marked dict("(x) -> ⟦dict[str, int]⟧:");
  auto q = signature_parts(dict.text());
  ASSERT_TRUE(q);
  EXPECT_EQ(q->return_type, dict[0]);
}

TEST(SignatureDiff, RangesCountCharacters) {
  // Equal texts have no differing range, so there is no result rather than a pair of empty ones.
  EXPECT_FALSE(diff_ranges("abc", "abc"));
  // Each case: both sides with the range expected on each marked.
  struct Case {
    const char *what;
    std::string_view expected;
    std::string_view found;
  };
  for (const Case &c : {
           // One character against two ("ñ" is two bytes).
           Case{"replaced", "a⟦ñ⟧b", "a⟦c ⟧b"},
           // An added tail: the shorter side stays empty at its end.
           Case{"added tail", "x⟦⟧", "x⟦, y⟧"},
           // An inserted character in the middle widens the empty side to one character.
           Case{"inserted", "a⟦b⟧", "a⟦x⟧b"},
       }) {
    Marked expected(c.expected), found(c.found);
    auto d = diff_ranges(expected.text(), found.text());
    ASSERT_TRUE(d) << c.what;
    EXPECT_EQ(d->first, expected[0]) << c.what;
    EXPECT_EQ(d->second, found[0]) << c.what;
  }
}

// Both prefixes, "expected: " and "found:    ", are ten columns wide, so the markers line up at
// column 25, ten plus the fifteen of "def f(self) -> ". The equal parameters get no marker line.
TEST(SignatureDiff, ReturnTypeOnly) {
  auto lines = render_signature_diff("def f(self) -> int: ...", "def f(self) -> str: ...");
  ASSERT_TRUE(lines);
  std::vector<std::string> want = {"Signature mismatch:", "expected: def f(self) -> int: ...",
                                   "                         ^^^ return type",
                                   "found:    def f(self) -> str: ...",
                                   "                         ^^^ return type"};
  EXPECT_EQ(*lines, want);
}

// The shared "self" is left out of the marking: ", x: int" gives eight markers, while the other
// side has an empty range right after "self", drawn as a single marker under the closing
// parenthesis.
TEST(SignatureDiff, AddedParameter) {
  auto lines = render_signature_diff("def f(self, x: int) -> None", "def f(self) -> None");
  ASSERT_TRUE(lines);
  std::vector<std::string> want = {"Signature mismatch:", "expected: def f(self, x: int) -> None",
                                   "                    ^^^^^^^^ parameters",
                                   "found:    def f(self) -> None",
                                   "                    ^ parameters"};
  EXPECT_EQ(*lines, want);
  EXPECT_FALSE(render_signature_diff("def f(self) -> None", "def f(self) -> None"));
  // One side has no arrow and so cannot be split into parts, which leaves nothing to render even
  // though the texts differ.
  EXPECT_FALSE(render_signature_diff("def f(self)", "def f(self) -> None"));
}

} // namespace
} // namespace torvane
