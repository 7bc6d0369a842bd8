/*
 * Exercises the suppression table from text to edit: where suppressions land, what effect they
 * have on an error, and how the source looks once one is removed or trimmed. Table-driven cases
 * build a table from a short snippet and compare it field by field or apply its edit to the
 * snippet. Further cases check that the search for comment tokens agrees with a plain walk over
 * the tokens, and that tokens from a parse and from the tokenizer give equal tables. Death tests
 * cover broken invariants, some with tokens or suppressions built by hand.
 */
#include "python_model/ignore.h"

#include "python_model/ast.h"
#include "python_parser/lexer.h"

#include <gtest/gtest.h>

namespace torvane {
namespace {

LineNumber L(uint32_t n) { return LineNumber(n); }

// (tool, codes, comment line, offset, end offset) of each suppression applying to a line.
struct Expect {
  Tool tool;
  std::vector<std::string> codes;
  uint32_t comment_line;
  size_t offset;
  size_t end;
};

// An empty expectation demands that the line has no entry, not merely an empty list. A failed
// ASSERT returns from this helper only, so the caller goes on with its other lines; the size check
// has to come before the indexed loop. Order counts, as entries are compared position by position.
void expect_line(const Ignore &table, uint32_t line, const std::vector<Expect> &want,
                 const char *context) {
  const auto *got = table.ignores().get(L(line));
  if (want.empty()) {
    EXPECT_EQ(got, nullptr) << context << " line " << line;
    return;
  }
  ASSERT_NE(got, nullptr) << context << " line " << line;
  ASSERT_EQ(got->size(), want.size()) << context << " line " << line << ": " << table.debug();
  for (size_t i = 0; i < want.size(); ++i) {
    const Suppression &s = (*got)[i];
    EXPECT_EQ(s.tool, want[i].tool) << context;
    EXPECT_EQ(s.kind, want[i].codes) << context;
    EXPECT_EQ(s.comment_line, L(want[i].comment_line)) << context;
    EXPECT_EQ(s.comment_offset, want[i].offset) << context;
    EXPECT_EQ(s.comment_end_offset, want[i].end) << context;
  }
}

// Only the lines listed in a case are checked, so a line that must stay empty has to be listed
// with an empty expectation.
struct TableCase {
  const char *name;
  const char *text;
  std::vector<std::pair<uint32_t, std::vector<Expect>>> lines;
};

TEST(Ignore, PlacesSuppressionsOnLines) {
  const TableCase cases[] = {
      {"trailing", "x = f()  # type: ignore\n", {{1, {{Tool::Type, {}, 1, 9, 23}}}}},
      {"own line lands on blank line",
       "# torvane: ignore\n\nx = 1\n",
       {{1, {}}, {2, {{Tool::Torvane, {}, 1, 0, 17}}}, {3, {}}}},
      {"two suppression lines and a plain comment",
       "# type: ignore\n# torvane: ignore[a]\n# note\nx = 1\n",
       {{4, {{Tool::Type, {}, 1, 0, 14}, {Tool::Torvane, {"a"}, 2, 0, 20}}}}},
      {"carried before own",
       "# type: ignore\nx = 1  # torvane: ignore[b]\n",
       {{2, {{Tool::Type, {}, 1, 0, 14}, {Tool::Torvane, {"b"}, 2, 7, 27}}}}},
      {"last line", "x = 1\n  # vask-ignore", {{1, {}}, {3, {{Tool::Vask, {}, 2, 2, 15}}}}},
      {"segments",
       "x = 1  # noqa # type: ignore[attr] # torvane: ignore[bad-return]\n",
       {{1, {{Tool::Type, {"attr"}, 1, 14, 35}, {Tool::Torvane, {"bad-return"}, 1, 35, 64}}}}},
      {"hash in string is not a comment", "s = '# type: ignore'\n", {{1, {}}}},
      {"not suppressions",
       "a = 1  # type: ignored\nb = 2  # mypy: ignore-errors\nc = 3  # Type: ignore\n",
       {{1, {}}, {2, {}}, {3, {}}}},
      {"crlf", "x = 1  # pyright: ignore\r\ny = 2\r\n", {{1, {{Tool::Pyright, {}, 1, 7, 24}}}}},
      {"lone cr carries across lines",
       "# type: ignore\rx = 1\r# note\r\r# torvane: ignore\r",
       {{1, {}}, {2, {{Tool::Type, {}, 1, 0, 14}}}, {4, {}}, {6, {{Tool::Torvane, {}, 5, 0, 17}}}}},
      {"own line before the end of the text",
       "x = 1\n# type: ignore\n",
       {{2, {}}, {3, {{Tool::Type, {}, 2, 0, 14}}}}},
  };
  for (const auto &c : cases) {
    Ignore table = Ignore::new_(c.text);
    for (const auto &[line, want] : c.lines) expect_line(table, line, want, c.name);
  }
}

TEST(Ignore, CommentStartsAndTokensAgree) {
  // On the last line the "#" at offset 5 is inside a string, so the comment start expected for
  // that line is 9.
  const char *text = "x = 1  # hi\n# own\n\ny = '#'  # type: ignore\n";
  Ignore table = Ignore::new_(text);
  EXPECT_EQ(table.comment_start(L(1)), std::optional<size_t>(7));
  EXPECT_EQ(table.comment_start(L(2)), std::optional<size_t>(0));
  EXPECT_EQ(table.comment_start(L(3)), std::nullopt);
  EXPECT_EQ(table.comment_start(L(4)), std::optional<size_t>(9));
  EXPECT_EQ(table.comments().get(L(1))->range, (py::TextRange{7, 11}));
}

struct EffectCase {
  const char *comment;
  const char *code;
  std::vector<Tool> enabled;
  TypeIgnoreUnknownTagBehavior behavior;
  SuppressionEffect expected;
};

TEST(Ignore, EffectsOnErrors) {
  using B = TypeIgnoreUnknownTagBehavior;
  using E = SuppressionEffect;
  const std::vector<Tool> all(kAllTools.begin(), kAllTools.end());
  const std::vector<Tool> own = {Tool::Torvane};
  // Three near-identical spellings differ: "[torvane:]" is an own entry with an empty code, so it
  // matches no error and is no unknown tag; "[]" leaves no codes and acts as a blanket;
  // "[torvane]" lacks the colon and counts as an unknown tag. In the last case the second tool is
  // not enabled, so only the downgrade from the first remains.
  const EffectCase cases[] = {
      {"# torvane: ignore", "bad-return", all, B::NoEffect, E::Suppress},
      {"# torvane: ignore[bad-return]", "bad-return", all, B::NoEffect, E::Suppress},
      {"# torvane: ignore[bad-assignment]", "bad-return", all, B::Suppress, E::NoEffect},
      {"# type: ignore", "bad-return", all, B::NoEffect, E::Suppress},
      {"# type: ignore", "bad-return", own, B::Suppress, E::NoEffect},
      {"# type: ignore[torvane:bad-return]", "bad-return", all, B::NoEffect, E::Suppress},
      {"# type: ignore[torvane:bad-return]", "bad-assignment", all, B::Suppress, E::NoEffect},
      {"# type: ignore[arg-type]", "x", all, B::NoEffect, E::NoEffect},
      {"# type: ignore[arg-type]", "x", all, B::DowngradeToWarning, E::DowngradeToWarning},
      {"# type: ignore[arg-type]", "x", all, B::Suppress, E::Suppress},
      {"# type: ignore[torvane:bad-return, arg-type]", "bad-return", all, B::NoEffect, E::Suppress},
      {"# type: ignore[torvane:bad-return, arg-type]", "other", all, B::DowngradeToWarning,
       E::DowngradeToWarning},
      {"# type: ignore[torvane:]", "x", all, B::Suppress, E::NoEffect},
      {"# type: ignore[]", "x", all, B::Suppress, E::Suppress},
      {"# type: ignore[torvane]", "x", all, B::DowngradeToWarning, E::DowngradeToWarning},
      {"# pyright: ignore[reportGeneralTypeIssues]", "x", all, B::NoEffect, E::Suppress},
      {"# pyright: ignore[reportGeneralTypeIssues]", "x", own, B::Suppress, E::NoEffect},
      {"# vask-fixme[7]: message", "x", all, B::NoEffect, E::Suppress},
      {"# type: ignore[arg-type] # torvane: ignore", "x", all, B::DowngradeToWarning, E::Suppress},
      {"# type: ignore[a] # zuban: ignore[b]",
       "x",
       {Tool::Type},
       B::DowngradeToWarning,
       E::DowngradeToWarning},
  };
  for (const auto &c : cases) {
    std::string text = std::string("x = 1  ") + c.comment + "\n";
    Ignore table = Ignore::new_(text);
    SmallSet<Tool> enabled;
    for (Tool t : c.enabled) enabled.insert(t);
    EXPECT_EQ(table.suppression_effect(L(1), c.code, enabled, c.behavior), c.expected)
        << c.comment << " / " << c.code;
  }
}

TEST(Ignore, SilencingTest) {
  Ignore table = Ignore::new_("x = 1\ny = 2  # type: ignore[arg-type]\n");
  SmallSet<Tool> all = all_tools();
  EXPECT_TRUE(table.is_ignored_by_suppression_line(L(2), L(1), L(3), "x", all));
  EXPECT_FALSE(table.is_ignored_by_suppression_line(L(2), L(3), L(4), "x", all));
  EXPECT_FALSE(table.is_ignored_by_suppression_line(L(1), L(1), L(3), "x", all));
  SmallSet<Tool> own{Tool::Torvane};
  EXPECT_FALSE(table.is_ignored_by_suppression_line(L(2), L(1), L(3), "x", own));
}

// The expected line is the whole source line after the edit, so text beside the suppression is
// compared too.
struct EditCase {
  const char *line;
  std::vector<std::string> drop; // empty: remove the whole suppression
  size_t which;                  // index among the line's suppressions
  const char *expected_line;
};

TEST(Ignore, RemovalEdits) {
  // Removing a whole suppression leaves the blanks before its "#" but takes those up to the next
  // one: "x  # type: ignore # torvane: ignore[a]" becomes "x  # torvane: ignore[a]". When the
  // closing bracket is absent, the trailing blanks stay.
  const EditCase cases[] = {
      {"x = 1  # type: ignore", {}, 0, "x = 1  "},
      {"    # torvane: ignore", {}, 0, "    "},
      {"x = 1  # torvane: ignore[a, b, c]", {"b"}, 0, "x = 1  # torvane: ignore[a, c]"},
      {"x = 1  # torvane: ignore[a,b,c]", {"b"}, 0, "x = 1  # torvane: ignore[a,c]"},
      {"x = 1  # torvane: ignore[a,b, c]", {"b"}, 0, "x = 1  # torvane: ignore[a, c]"},
      {"x = 1  # torvane: ignore[a, b] # note", {"a"}, 0, "x = 1  # torvane: ignore[b] # note"},
      {"x = 1  # torvane: ignore[a, b  ", {"a"}, 0, "x = 1  # torvane: ignore[b  "},
      {"x  # type: ignore # torvane: ignore[a]", {}, 0, "x  # torvane: ignore[a]"},
      {"x  # type: ignore # torvane: ignore[a, b]",
       {"b"},
       1,
       "x  # type: ignore # torvane: ignore[a]"},
  };
  for (const auto &c : cases) {
    std::string text = std::string("first = 0\n") + c.line + "\nlast = 2\n";
    auto buffer = LinedBuffer(std::make_shared<const std::string>(text));
    Ignore table = Ignore::new_(text);
    // A comment-only line carries its suppressions to the next line.
    const auto *list = table.ignores().get(L(2));
    if (list == nullptr) list = table.ignores().get(L(3));
    ASSERT_NE(list, nullptr) << c.line;
    ASSERT_LT(c.which, list->size()) << c.line;
    SmallSet<std::string> drop;
    for (const auto &d : c.drop) drop.insert(d);
    // An empty drop list is passed as null, which asks for removal of the whole suppression; a
    // non-null empty set would ask for a partial edit.
    SuppressionEdit edit = (*list)[c.which].removal_edit(buffer, c.drop.empty() ? nullptr : &drop);
    // The recorded text must equal what the range covers before the edit is applied, which ties
    // the absolute range to the line-relative offsets.
    EXPECT_EQ(text.substr(edit.range.start, edit.range.end - edit.range.start), edit.expected);
    std::string edited = text;
    edited.replace(edit.range.start, edit.range.end - edit.range.start, edit.replacement);
    EXPECT_EQ(edited, std::string("first = 0\n") + c.expected_line + "\nlast = 2\n") << c.line;
  }
}

TEST(IgnoreDeathTest, PartialEditNeedsBracketAndARemainingCode) {
  std::string text = "x = 1  # type: ignore\ny = 1  # torvane: ignore[a]\n";
  auto buffer = LinedBuffer(std::make_shared<const std::string>(text));
  Ignore table = Ignore::new_(text);
  SmallSet<std::string> drop{"a"};
  EXPECT_DEATH((*table.ignores().get(L(1)))[0].removal_edit(buffer, &drop),
               "a code-specific suppression must contain an opening bracket");
  EXPECT_DEATH((*table.ignores().get(L(2)))[0].removal_edit(buffer, &drop),
               "a partial suppression edit must retain at least one code");
  // Built by hand to get offsets that do not fit: the line has 21 bytes and the end offset is 99.
  Suppression bogus{Tool::Type, {}, L(1), 5, 99};
  EXPECT_DEATH(bogus.removal_edit(buffer), "suppression offsets must be within its source line");
}

} // namespace
} // namespace torvane

namespace torvane {
namespace {

TEST(IgnoreDeathTest, TwoCommentTokensOnOneLine) {
  const std::string text = "x = 1  # a # b\n";
  std::vector<py::Token> tokens = {
      {py::TextRange{7, 11}, py::TokenKind::Comment, {}},
      {py::TextRange{11, 14}, py::TokenKind::Comment, {}},
      {py::TextRange{15, 15}, py::TokenKind::EndOfFile, {}},
  };
  EXPECT_DEATH(Ignore::from_tokens(text, tokens),
               "the Python lexer must emit at most one comment token per physical line");
}

// The table's comments are exactly the comment tokens, whatever "#"s other tokens hold, each
// with its offset from the start of its line.
TEST(Ignore, CommentsAreTheCommentTokens) {
  struct Case {
    const char *text;
    py::Mode mode;
  };
  // Each text puts "#"s where a search by character could go astray: in plain, bytes and
  // triple-quoted strings, in f-string text, format specifications and nested f-strings, after an
  // unterminated string or a junk character, directly behind a closing quote, and in notebook
  // escape commands. The empty text covers a table without lines.
  const Case cases[] = {
      {"x = 1  # a\n# b\n\ny = 2 # c", py::Mode::Module},
      {"s = '#' + \"##\"  # after strings\nb = b'#'\n", py::Mode::Module},
      {"d = '''\n# inside\n'''  # outside\n", py::Mode::Module},
      {"f'#{x}#{y:#>4}#'  # fmt\nf'{x # in braces\n}'\n", py::Mode::Module},
      {"f'{f\"#{a}#\"}'  #\n#\n", py::Mode::Module},
      {"if a:\n    b = 1\n# dedent below\nc = 2  #c\r\n#crlf\r\n", py::Mode::Module},
      {"x = (1,  # open\n     '#')  # closed\n", py::Mode::Module},
      {"s = 'unterminated # text\n# next\n", py::Mode::Module},
      {"x = $ # after junk\n", py::Mode::Module},
      {"%magic a#b  # not split\n!cmd #x\ny = 1  # real\n", py::Mode::Ipython},
      {"x = '#'# tight\ny = f'#'#\n", py::Mode::Module},
      {"###\n", py::Mode::Module},
      {"", py::Mode::Module},
  };
  for (const Case &c : cases) {
    const std::string_view text = c.text;
    std::vector<py::Token> tokens = py::tokenize(text, c.mode);
    std::vector<py::TextRange> expected;
    // The expected ranges come from a walk over every token, independent of the "#" search being
    // tested.
    for (const py::Token &t : tokens) {
      if (t.kind == py::TokenKind::Comment) expected.push_back(t.range);
    }
    const Ignore table = Ignore::from_tokens(text, tokens);
    std::vector<py::TextRange> found;
    for (const auto &[line, comment] : table.comments()) {
      found.push_back(comment.range);
      // Subtracting the offset must lead to the start of the text or to just behind a line break.
      // Together with the next check, that no line break lies between there and the "#", this pins
      // the offset to the comment's own line.
      const size_t line_start = comment.range.start - comment.offset;
      EXPECT_TRUE(line_start == 0 || text[line_start - 1] == '\n' || text[line_start - 1] == '\r')
          << text;
      EXPECT_EQ(text.substr(line_start, comment.offset).find_first_of("\r\n"),
                std::string_view::npos)
          << text;
    }
    EXPECT_EQ(found, expected) << text;
  }
}

TEST(Ignore, TableFromParseTokensEqualsTableFromText) {
  const char *texts[] = {
      "x = 1  # type: ignore\n# torvane: ignore[a]\ny = (1,  # c\n     2)\n",
      "s = '''# not\n# a comment'''  # pyright: ignore\n",
      "f'{x # comment\n}'  # ty: ignore\n",
      "def f():\n    # vask-ignore\n    return 1\n# trailing",
      "",
  };
  for (const char *text : texts) {
    auto parse = Ast::parse_with_version(text, PythonVersion(), py::SourceType::Python);
    // One token list comes from the parser and the other from the tokenizer; equality covers both
    // the suppressions and the comment positions.
    EXPECT_EQ(Ignore::from_tokens(text, parse.parsed.tokens), Ignore::new_(text)) << text;
  }
  const char *notebook = "%time f()  # type: ignore\nx = 1\n";
  auto parse = Ast::parse_with_version(notebook, PythonVersion(), py::SourceType::Ipynb);
  Ignore from_parse = Ignore::from_tokens(notebook, parse.parsed.tokens);
  EXPECT_EQ(from_parse, Ignore::new_(notebook, py::Mode::Ipython));
  // Two empty tables would also be equal, so this makes sure the comment after the escape command
  // really produced a suppression.
  EXPECT_NE(from_parse.ignores().get(LineNumber(1)), nullptr);

  // Escape commands whose `#` is part of the command: module mode would see a comment there,
  // so the notebook's table must come from notebook-mode tokens to agree with its parse.
  const char *escapes[] = {"%magic a#b\n", "?x#y\n", "!cmd a \\\n  #b\n"};
  // In the third text the backslash continues the command, so the "#b" on the second physical line
  // belongs to it as well.
  for (const char *text : escapes) {
    auto parsed = Ast::parse_with_version(text, PythonVersion(), py::SourceType::Ipynb);
    EXPECT_EQ(Ignore::from_tokens(text, parsed.parsed.tokens),
              Ignore::new_(text, py::Mode::Ipython))
        << text;
  }
}

} // namespace
} // namespace torvane
