/*
 * Checks the gitignore matcher mostly through one helper that builds a matcher from a short text
 * and asks it about one path, so an expectation reads as rule, path and answer. The last test
 * calls the builders directly, because it expects the errors that the helper forbids.
 */
#include "util/gitignore.h"

#include <gtest/gtest.h>

namespace torvane {
namespace {

// A function that returns a value cannot use ASSERT_TRUE, so a reported error does not stop it.
// The dereference still holds, since from_text always sets the matcher.
IgnoreMatch ask(const char *text, const char *path, bool is_dir = false) {
  Gitignore::Built built = Gitignore::from_text(text, "/root", "test");
  EXPECT_TRUE(built.errors.empty());
  return built.matcher->matched(path, is_dir);
}

constexpr IgnoreMatch kIgnore = IgnoreMatch::Ignore;
constexpr IgnoreMatch kNone = IgnoreMatch::None;
constexpr IgnoreMatch kKeep = IgnoreMatch::Whitelist;

TEST(Gitignore, UnanchoredPatternsMatchAtAnyDepth) {
  EXPECT_EQ(ask("*.pyc", "a.pyc"), kIgnore);
  EXPECT_EQ(ask("*.pyc", "deep/er/a.pyc"), kIgnore);
  EXPECT_EQ(ask("build", "x/build", true), kIgnore);
  EXPECT_EQ(ask("*.py", "a/b.pyx"), kNone);
  // "*" stops at "/".
  EXPECT_EQ(ask("a*b", "a/b"), kNone);
}

// Lines that take the byte-comparison shapes must answer as their globs would. "+", "." and "("
// are special in expressions but not in globs, so "a+b" must not match "aab".
TEST(Gitignore, PlainLinesMatchLikeTheirPatterns) {
  struct Case {
    const char *line;
    const char *path;
    IgnoreMatch want;
  };
  for (const Case &c :
       {Case{"a+b", "x/a+b", kIgnore}, Case{"a+b", "x/aab", kNone}, Case{"*.pyc", ".pyc", kIgnore},
        Case{"*.pyc", "a.pyc/x", kNone}, Case{"**/gen", "gen", kIgnore},
        Case{"**/gen", "a/xgen", kNone}, Case{"a/b", "a/b", kIgnore}, Case{"a/b", "x/a/b", kNone},
        Case{"a.b", "axb", kNone}, Case{"(x)", "(x)", kIgnore}}) {
    // The cases share this line, so the message says which one failed.
    EXPECT_EQ(ask(c.line, c.path), c.want) << c.line << " ~ " << c.path;
  }
}

TEST(Gitignore, AnchoredPatterns) {
  EXPECT_EQ(ask("/build", "build", true), kIgnore);
  EXPECT_EQ(ask("/build", "src/build", true), kNone);
  EXPECT_EQ(ask("docs/*.md", "docs/a.md"), kIgnore);
  EXPECT_EQ(ask("docs/*.md", "x/docs/a.md"), kNone);
  EXPECT_EQ(ask("docs/*.md", "docs/sub/a.md"), kNone);
}

TEST(Gitignore, DirectoryOnlyPatterns) {
  EXPECT_EQ(ask("out/", "out", true), kIgnore);
  EXPECT_EQ(ask("out/", "out", false), kNone);
  // The closing slash restricts the kind of entry, not the depth.
  EXPECT_EQ(ask("out/", "a/out", true), kIgnore);
}

TEST(Gitignore, DoubleStar) {
  // "**" may stand for no component at all.
  EXPECT_EQ(ask("a/**/b", "a/b"), kIgnore);
  EXPECT_EQ(ask("a/**/b", "a/x/y/b"), kIgnore);
  EXPECT_EQ(ask("a/**/b", "c/a/x/b"), kNone);
  EXPECT_EQ(ask("**/gen", "p/q/gen", true), kIgnore);
  EXPECT_EQ(ask("logs/**", "logs/a/b.txt"), kIgnore);
  EXPECT_EQ(ask("logs/**", "logs", true), kNone);
  // Not a whole component: an ordinary star.
  EXPECT_EQ(ask("a**b", "axxb"), kIgnore);
  EXPECT_EQ(ask("a**b", "a/b"), kNone);
}

TEST(Gitignore, NegationAndLastMatchWins) {
  const char *text = "*.log\n!keep.log\n";
  EXPECT_EQ(ask(text, "x.log"), kIgnore);
  EXPECT_EQ(ask(text, "keep.log"), kKeep);
  // The same two rules in the other order give the opposite answer.
  EXPECT_EQ(ask("!keep.log\n*.log\n", "keep.log"), kIgnore);
}

TEST(Gitignore, CommentsBlanksAndEscapes) {
  EXPECT_EQ(ask("# comment\n\n   \n", "comment"), kNone);
  // The C++ literal doubles the backslash; the ignore line itself is \#notes.
  EXPECT_EQ(ask("\\#notes", "#notes"), kIgnore);
  EXPECT_EQ(ask("\\!bang", "!bang"), kIgnore);
  EXPECT_EQ(ask("trail   ", "trail"), kIgnore);
  EXPECT_EQ(ask("space\\ ", "space "), kIgnore);
  EXPECT_EQ(ask("space\\ ", "space"), kNone);
  EXPECT_EQ(ask("star\\*", "star*"), kIgnore);
  EXPECT_EQ(ask("star\\*", "starx"), kNone);
  EXPECT_EQ(ask("crlf.txt\r\n", "crlf.txt"), kIgnore);
  EXPECT_EQ(ask("[a-c].txt", "b.txt"), kIgnore);
  // Here "!" negates the class; only at the start of a line does it mark a whitelist rule.
  EXPECT_EQ(ask("[!a-c].txt", "d.txt"), kIgnore);
}

TEST(Gitignore, BadLinesAreReportedAndSkipped) {
  // Of the three lines only "ok.txt" becomes a pattern; the unclosed class ends with its own line
  // and does not swallow the next.
  Gitignore::Built built = Gitignore::from_text("[bad\nok.txt\n\xFF\xFE\n", "/r", ".gitignore");
  ASSERT_TRUE(built.matcher);
  EXPECT_EQ(built.matcher->num_patterns(), 1u);
  EXPECT_EQ(built.matcher->matched("ok.txt", false), kIgnore);
  // ASSERT, because the indexing below needs both entries to exist.
  ASSERT_EQ(built.errors.size(), 2u);
  EXPECT_EQ(built.errors[0].message(),
            ".gitignore: line 1: invalid pattern `[bad`: unclosed character class; missing ']'");
  EXPECT_EQ(built.errors[1].message(), ".gitignore: line 3: the line is not valid UTF-8");
  Gitignore::Built missing = Gitignore::from_file("/nonexistent/.gitignore", "/nonexistent");
  EXPECT_FALSE(missing.matcher);
  ASSERT_EQ(missing.errors.size(), 1u);
  // Only the outer message is compared, as the cause beneath it is worded by the system.
  EXPECT_EQ(missing.errors[0].message(), "When reading file `/nonexistent/.gitignore`");
}

} // namespace
} // namespace torvane
