// Tests of the snippet drawing and of the signature-mismatch details built on it.

#include "lib/error/signature_diff.h"
#include "lib/error/snippet.h"

#include <gtest/gtest.h>

namespace torvane {
namespace {

TEST(Snippet, DrawsOriginGutterAndMarkers) {
  std::string_view src = "def f():\n    return x + y\n";
  SnippetGroup g;
  g.snippets.push_back(
      Snippet{src,
              7,
              "src/a.py",
              {SnippetAnnotation{20, 25, "", AnnotationKind::Main},
               SnippetAnnotation{24, 25, "has type `str`", AnnotationKind::Context}}});
  EXPECT_EQ(SnippetRenderer::plain().render(g), " --> src/a.py:8:12\n"
                                                "  |\n"
                                                "7 | def f():\n"
                                                "8 |     return x + y\n"
                                                "  |            ^^^^^\n"
                                                "  |                - has type `str`");
}

TEST(Snippet, MultiLineRangeNonAsciiAndEmptyRange) {
  // "é" is two bytes but one column; the wide "字" takes two columns.
  std::string_view src = "é = (1 +\n     字)\nz\n";
  SnippetGroup g;
  g.snippets.push_back(Snippet{src,
                               9,
                               "",
                               {SnippetAnnotation{5, 20, "sum", AnnotationKind::Main},
                                SnippetAnnotation{23, 23, "end", AnnotationKind::Context}}});
  EXPECT_EQ(SnippetRenderer::plain().render(g), "   |\n"
                                                " 9 | é = (1 +\n"
                                                "   |     ^^^^\n"
                                                "10 |      字)\n"
                                                "   |      ^^^ sum\n"
                                                "11 | z\n"
                                                "   |  - end");
}

TEST(Snippet, StyledKeepsVisibleCharacters) {
  std::string_view src = "x = 1\n";
  SnippetGroup g;
  g.level = SnippetLevel::Warning;
  g.snippets.push_back(
      Snippet{src, 1, "a.py", {SnippetAnnotation{0, 1, "", AnnotationKind::Main}}});
  std::string styled = SnippetRenderer::styled().render(g);
  EXPECT_NE(styled.find("\x1b[1m\x1b[33m^"), std::string::npos);
  std::string stripped;
  for (size_t i = 0; i < styled.size(); ++i) {
    if (styled[i] == '\x1b') {
      while (styled[i] != 'm') ++i;
      continue;
    }
    stripped += styled[i];
  }
  EXPECT_EQ(stripped, SnippetRenderer::plain().render(g));
}

TEST(SignatureDiff, Parts) {
  auto p = signature_parts("def f(self, x: Callable[[int], str]) -> int: ...");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->params, (ByteRange{6, 35}));
  EXPECT_EQ(p->return_type, (ByteRange{40, 43}));
  EXPECT_FALSE(signature_parts("def f(self) : int"));
  EXPECT_FALSE(signature_parts("def f(self -> int"));
  auto q = signature_parts("(x) -> dict[str, int]:");
  ASSERT_TRUE(q);
  EXPECT_EQ(q->return_type, (ByteRange{7, 21}));
}

TEST(SignatureDiff, RangesCountCharacters) {
  EXPECT_FALSE(diff_ranges("abc", "abc"));
  auto d = diff_ranges("añb", "ac b");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->first, (ByteRange{1, 3}));  // "ñ"
  EXPECT_EQ(d->second, (ByteRange{1, 3})); // "c "
  // An added tail: the shorter side stays empty at its end.
  auto t = diff_ranges("x", "x, y");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->first, (ByteRange{1, 1}));
  EXPECT_EQ(t->second, (ByteRange{1, 4}));
  // An inserted character in the middle widens the empty side to one character.
  auto m = diff_ranges("ab", "axb");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->first, (ByteRange{1, 2}));
  EXPECT_EQ(m->second, (ByteRange{1, 2}));
}

TEST(SignatureDiff, ReturnTypeOnly) {
  auto lines = render_signature_diff("def f(self) -> int: ...", "def f(self) -> str: ...");
  ASSERT_TRUE(lines);
  std::vector<std::string> want = {"Signature mismatch:", "expected: def f(self) -> int: ...",
                                   "                         ^^^ return type",
                                   "found:    def f(self) -> str: ...",
                                   "                         ^^^ return type"};
  EXPECT_EQ(*lines, want);
}

TEST(SignatureDiff, AddedParameter) {
  auto lines = render_signature_diff("def f(self, x: int) -> None", "def f(self) -> None");
  ASSERT_TRUE(lines);
  std::vector<std::string> want = {"Signature mismatch:", "expected: def f(self, x: int) -> None",
                                   "                    ^^^^^^^^ parameters",
                                   "found:    def f(self) -> None",
                                   "                    ^ parameters"};
  EXPECT_EQ(*lines, want);
  EXPECT_FALSE(render_signature_diff("def f(self) -> None", "def f(self) -> None"));
  EXPECT_FALSE(render_signature_diff("def f(self)", "def f(self) -> None"));
}

} // namespace
} // namespace torvane
