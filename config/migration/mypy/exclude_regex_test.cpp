#include "config/migration/mypy/exclude_regex.h"

#include <gtest/gtest.h>

namespace torvane::migration {
namespace {

// What mypy means by each expression, searched in paths relative to the configuration's
// directory: unanchored it may match inside a name and at any depth, `^` roots it there, and
// without `$` the match may go on.
TEST(ExcludeRegex, Patterns) {
  using V = std::vector<std::string>;
  struct Case {
    std::string_view regex;
    V patterns;
    size_t notes = 0;
  } cases[] = {
      {"build/", {"**/*build/"}},
      {"^build/$", {"build/"}},
      {"^build/", {"build/"}},
      {"/tests/", {"**/tests/"}},
      {"setup\\.py$", {"**/*setup.py"}},
      {"setup.py", {"**/*setup.py"}},
      {"^setup\\.py$", {"setup.py"}},
      {"venv", {"**/*venv*"}},
      {"foo/.*", {"**/*foo/*"}},
      {"^src/.*_test\\.py$", {"src/*_test.py"}},
      {"foo[0-9]+bar", {"**/*foo*bar*"}, 1},
      {"^(?:foo|bar)/", {"foo/", "bar/"}},
      {"(a|bc)/x", {"**/*a/x*", "**/*bc/x*"}},
      {"(?x)\n  ^one\\.py$\n  | two\\.pyi$  # stubs\n  | ^three\\.\n",
       {"one.py", "**/*two.pyi", "three.*"}},
      {"(?x)(^build/|_pb2\\.py$)", {"build/", "**/*_pb2.py"}},
      {"a|x(foo|bar)*y", {"**/*a*", "**/*x*y*"}, 1},
      {"(?P<name>docs)/", {"**/*docs/"}},
      {"migrations/\\d+_.*\\.py", {"**/*migrations/*_*.py"}, 1},
      {"a|b", {"**/*[ab]*"}},
      {"^tests?/", {"test/", "tests/"}},
      {"(?i)^build/", {"[Bb][Uu][Ii][Ll][Dd]/"}},
      {"^[^/]*\\.pyi$", {"*.pyi"}, 1},
      {"^[^/]\\.pyi$", {"[!/].pyi"}},
  };
  for (const Case &c : cases) {
    auto patterns = exclude_regex_to_patterns(c.regex);
    ASSERT_TRUE(patterns.ok()) << c.regex << ": " << patterns.error().alternate();
    EXPECT_EQ(patterns->patterns, c.patterns) << c.regex;
    EXPECT_EQ(patterns->notes.size(), c.notes) << c.regex;
  }
}

TEST(ExcludeRegex, Failures) {
  struct Case {
    std::string_view regex;
    std::string_view message;
  } cases[] = {
      {"", "Expected to find exactly one element on the stack, but found 0"},
      {"^$", "No valid patterns found in exclude regex"},
      {"(", "regex parse error: unclosed group"},
      {"*a", "regex parse error: repetition operator missing expression"},
      {"(?=x)", "regex parse error: look-around"},
  };
  for (const Case &c : cases) {
    auto patterns = exclude_regex_to_patterns(c.regex);
    ASSERT_FALSE(patterns.ok()) << c.regex;
    EXPECT_EQ(patterns.error().message().substr(0, c.message.size()), c.message) << c.regex;
  }
}

TEST(ExcludeRegex, NormalForm) {
  // Adjacent characters form one literal; an alternation of characters becomes one class; a
  // shared leading run of concatenations is factored out.
  auto tree = parse_regex("ab[cd]|ab[cd]e");
  ASSERT_TRUE(tree.ok());
  EXPECT_EQ((*tree)->kind, RegexNode::Kind::Concat);
  ASSERT_EQ((*tree)->children.size(), 3u);
  EXPECT_EQ((*tree)->children[0]->literal, "ab");
  EXPECT_EQ((*tree)->children[2]->kind, RegexNode::Kind::Alternation);
  auto chars = parse_regex("x|[yz]|w");
  ASSERT_TRUE(chars.ok());
  EXPECT_EQ((*chars)->kind, RegexNode::Kind::Class);
  EXPECT_EQ((*chars)->ranges, (std::vector<std::pair<uint32_t, uint32_t>>{{'w', 'z'}}));
}

} // namespace
} // namespace torvane::migration
