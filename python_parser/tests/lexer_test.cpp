// Token kinds, ranges and the comment invariants.

#include "python_parser/internal/lexer.h"
#include "python_parser/lexer.h"
#include "python_parser/tests/test_util.h"

#include <algorithm>

namespace torvane::py {
namespace {

std::vector<std::string> kinds(const std::vector<Token> &tokens, std::string_view text) {
  std::vector<std::string> out;
  for (const Token &t : tokens) {
    out.push_back(fmt::format("{} {}", token_kind_name(t.kind),
                              text.substr(t.range.start, t.range.length())));
  }
  return out;
}

using V = std::vector<std::string>;

TEST(LexerTest, IndentationNewlinesAndComments) {
  std::string text = "if x:  # c1\n    y = 1\n\n    # c2\nz\n";
  EXPECT_EQ(kinds(tokenize(text, Mode::Module), text),
            (V{"If if", "Name x", "Colon :", "Comment # c1", "Newline \n", "Indent     ", "Name y",
               "Equal =", "Int 1", "Newline \n", "NonLogicalNewline \n", "Comment # c2",
               "NonLogicalNewline \n", "Dedent ", "Name z", "Newline \n", "EndOfFile "}));
}

TEST(LexerTest, BracketsMakeLineBreaksNonLogical) {
  std::string text = "f(a,\n  b)  # end";
  EXPECT_EQ(kinds(tokenize(text, Mode::Module), text),
            (V{"Name f", "Lpar (", "Name a", "Comma ,", "NonLogicalNewline \n", "Name b", "Rpar )",
               "Comment # end", "Newline ", "EndOfFile "}));
}

TEST(LexerTest, FStringsAreTokenisedInPieces) {
  std::string text = "f'a{x!r:>{w}}{{b}}' t\"{y=}\"";
  EXPECT_EQ(kinds(tokenize(text, Mode::Module), text), (V{"FStringStart f'",
                                                          "FStringMiddle a",
                                                          "Lbrace {",
                                                          "Name x",
                                                          "Exclamation !",
                                                          "Name r",
                                                          "Colon :",
                                                          "FStringMiddle >",
                                                          "Lbrace {",
                                                          "Name w",
                                                          "Rbrace }",
                                                          "Rbrace }",
                                                          "FStringMiddle {{b}}",
                                                          "FStringEnd '",
                                                          "TStringStart t\"",
                                                          "Lbrace {",
                                                          "Name y",
                                                          "Equal =",
                                                          "Rbrace }",
                                                          "TStringEnd \"",
                                                          "Newline ",
                                                          "EndOfFile "}));
  // Quotes reused inside a replacement field start a nested string.
  std::string nested = "f\"{d[\"k\"]}\"";
  EXPECT_EQ(kinds(tokenize(nested, Mode::Module), nested),
            (V{"FStringStart f\"", "Lbrace {", "Name d", "Lsqb [", "String \"k\"", "Rsqb ]",
               "Rbrace }", "FStringEnd \"", "Newline ", "EndOfFile "}));
}

TEST(LexerTest, StringFlagsAndOperators) {
  std::vector<Token> tokens = tokenize("Rb'''x''' u'y' ... -> := **= //= != @=", Mode::Module);
  EXPECT_TRUE(tokens[0].flags.has(StringFlags::PrefixRUpper));
  EXPECT_TRUE(tokens[0].flags.is_bytes());
  EXPECT_TRUE(tokens[0].flags.is_triple_quoted());
  EXPECT_EQ(tokens[0].flags.opener_len(), 5u);
  EXPECT_TRUE(tokens[1].flags.is_unicode());
  std::vector<TokenKind> ops;
  for (size_t i = 2; i < tokens.size(); ++i) {
    if (is_operator(tokens[i].kind)) ops.push_back(tokens[i].kind);
  }
  EXPECT_EQ(ops,
            (std::vector<TokenKind>{TokenKind::Ellipsis, TokenKind::Rarrow, TokenKind::ColonEqual,
                                    TokenKind::DoubleStarEqual, TokenKind::DoubleSlashEqual,
                                    TokenKind::NotEqual, TokenKind::AtEqual}));
}

TEST(LexerTest, TokenKindOrderKeepsOperatorsAndKeywordsContiguous) {
  EXPECT_EQ(static_cast<int>(TokenKind::Name), 0);
  EXPECT_EQ(static_cast<int>(TokenKind::Exclamation) + 1, static_cast<int>(TokenKind::Lpar));
  EXPECT_EQ(static_cast<int>(TokenKind::Ellipsis) + 1, static_cast<int>(TokenKind::And));
  EXPECT_EQ(static_cast<int>(TokenKind::Yield) + 1, static_cast<int>(TokenKind::Case));
  EXPECT_EQ(static_cast<int>(TokenKind::Type) + 1, static_cast<int>(TokenKind::Unknown));
  EXPECT_TRUE(is_soft_keyword(TokenKind::Lazy));
  EXPECT_EQ(static_cast<int>(StmtKind::IpyEscapeCommand), 24);
  EXPECT_EQ(static_cast<int>(ExprKind::IpyEscapeCommand), 32);
  EXPECT_EQ(static_cast<int>(ExprKind::Name), 28);
}

// Keywords are told from names by their exact spelling, wherever the name ends: at the end
// of the text, before more text, or at the end of a parsed range inside a longer text.
TEST(LexerTest, KeywordsAreExactSpellings) {
  std::vector<std::string> keywords;
  for (int k = static_cast<int>(TokenKind::And); k <= static_cast<int>(TokenKind::Yield); ++k) {
    std::string_view shown = token_kind_display(static_cast<TokenKind>(k));
    keywords.emplace_back(shown.substr(1, shown.size() - 2));
  }
  for (int k = static_cast<int>(TokenKind::And); k <= static_cast<int>(TokenKind::Yield); ++k) {
    auto kind = static_cast<TokenKind>(k);
    const std::string &kw = keywords[k - static_cast<int>(TokenKind::And)];
    // The keyword itself: alone, followed by code (short, or eight bytes and more), and as the
    // last name of a long line.
    for (const std::string &text :
         {kw, kw + " x", "x = (" + kw + ")", kw + " x and more after", "a_long_name_first " + kw}) {
      std::vector<Token> tokens = tokenize(text, Mode::Module);
      bool found = false;
      for (const Token &t : tokens) {
        if (text.substr(t.range.start, t.range.length()) == kw) {
          EXPECT_EQ(t.kind, kind) << text;
          found = true;
        }
      }
      EXPECT_TRUE(found) << text;
    }
    // Names next to it: longer, shorter, another case, a non-ASCII letter after it.
    std::string upper = kw;
    upper[0] = static_cast<char>(upper[0] >= 'a' ? upper[0] - 32 : upper[0] + 32);
    for (const std::string &name : {kw + "_", kw + "1", "_" + kw, kw.substr(0, kw.size() - 1),
                                    kw.substr(1), upper, kw + "\xc3\xa9", kw + kw}) {
      if (std::find(keywords.begin(), keywords.end(), name) != keywords.end()) continue;
      for (const std::string &text : {name, name + " = 1"}) {
        std::vector<Token> tokens = tokenize(text, Mode::Module);
        EXPECT_EQ(tokens[0].kind, TokenKind::Name) << text;
        EXPECT_EQ(tokens[0].range, (TextRange{0, static_cast<TextSize>(name.size())})) << text;
      }
    }
  }
  // Soft keywords stay names for the lexer; nine bytes are too long for any keyword.
  for (const char *name : {"match", "case", "type", "lazy", "nonlocals", "continues", "finally_"}) {
    EXPECT_EQ(tokenize(name, Mode::Module)[0].kind, TokenKind::Name) << name;
  }
  // A parsed range that ends inside a longer name reads only its own bytes.
  std::string text = "Truest";
  auto r = parse_expression_range(text, TextRange{0, 4}, ExprMode::Expression);
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r.value().expr.is<ExprBooleanLiteral>());
  auto whole = parse_expression_range(text, TextRange{0, 6}, ExprMode::Expression);
  ASSERT_TRUE(whole.ok());
  EXPECT_TRUE(whole.value().expr.is<ExprName>());
}

TEST(LexerTest, CommentsAreOnePerLineAndMatchTheParse) {
  const char *texts[] = {
      "x = 1  # a\n# b\nf'{x}'  # c\n",
      "def f(\n    a,  # first\n    b,\n):  # close\n    pass\n",
      "s = '''# not a comment\n'''  # real\n",
      "f'''{x  # inside\n}'''\n",
      "x = [1, 2  # open\ndef g():  # kept\n    pass\n",
  };
  for (const char *text : texts) {
    for (Mode mode : {Mode::Module, Mode::Ipython}) {
      std::vector<Token> alone = tokenize(text, mode);
      Parsed p = parse_module(text, ParseOptions{mode, SourceType::Python, PyVersion::latest()});
      std::vector<TextRange> a, b;
      for (const Token &t : alone) {
        if (t.kind == TokenKind::Comment) a.push_back(t.range);
      }
      for (const Token &t : p.tokens) {
        if (t.kind == TokenKind::Comment) b.push_back(t.range);
      }
      EXPECT_EQ(a, b) << text;
      // At most one comment per physical line, ending at the line break.
      for (const TextRange &r : a) {
        std::string_view s(text);
        EXPECT_EQ(s[r.start], '#');
        EXPECT_TRUE(r.end == s.size() || s[r.end] == '\n' || s[r.end] == '\r');
      }
    }
  }
}

TEST(LexerTest, SoftKeywordsStayNamesInTheStandaloneTokenizer) {
  std::string text = "match x:\n    case 1:\n        pass\n";
  std::vector<Token> alone = tokenize(text, Mode::Module);
  EXPECT_EQ(alone[0].kind, TokenKind::Name);
  Parsed p = parse_module(text);
  EXPECT_EQ(p.tokens[0].kind, TokenKind::Match);
}

// Strings, comments and indentation are scanned several bytes at a time (sixteen, then
// eight, then one): whatever ends or escapes them is found at every offset against those
// steps, and at the end of the text.
TEST(LexerTest, ScansStopAtEveryOffset) {
  auto ranges = [](const std::string &text, TokenKind kind) {
    std::vector<TextRange> out;
    for (const Token &t : tokenize(text, Mode::Module)) {
      if (t.kind == kind) out.push_back(t.range);
    }
    return out;
  };
  using R = std::vector<TextRange>;
  for (uint32_t n = 0; n < 40; ++n) {
    std::string pad(n, 'a');
    auto at = [](size_t i) { return static_cast<TextSize>(i); };
    // A string closed, escaped, cut by a line break, or running to the end of the text.
    std::string closed = "x = '" + pad + "'\n";
    EXPECT_EQ(ranges(closed, TokenKind::String), (R{{4, at(6 + n)}})) << n;
    std::string escaped = "x = '" + pad + "\\'" + pad + "'\n";
    EXPECT_EQ(ranges(escaped, TokenKind::String), (R{{4, at(8 + 2 * n)}})) << n;
    std::string other_quote = "x = \"" + pad + "'" + pad + "\"\n";
    EXPECT_EQ(ranges(other_quote, TokenKind::String), (R{{4, at(7 + 2 * n)}})) << n;
    for (const char *line_break : {"\n", "\r\n", "\r"}) {
      std::string cut = "x = '" + pad + line_break + "y\n";
      EXPECT_EQ(ranges(cut, TokenKind::String), (R{{4, at(5 + n)}})) << n;
      EXPECT_TRUE(tokenize(cut, Mode::Module)[2].flags.is_unclosed()) << n;
      std::string triple = "x = \"\"\"" + pad + line_break + pad + "\"\"\"\n";
      EXPECT_EQ(ranges(triple, TokenKind::String),
                (R{{4, at(10 + 2 * n + std::string_view(line_break).size())}}))
          << n;
      std::string comment = "x  # " + pad + line_break + "y\n";
      EXPECT_EQ(ranges(comment, TokenKind::Comment), (R{{3, at(5 + n)}})) << n;
    }
    EXPECT_EQ(ranges("x = '" + pad, TokenKind::String), (R{{4, at(5 + n)}})) << n;
    EXPECT_EQ(ranges("x  # " + pad, TokenKind::Comment), (R{{3, at(5 + n)}})) << n;
    // Indentation of n + 1 columns in spaces, and with a tab after them.
    std::string spaces(n + 1, ' ');
    std::string block = "if x:\n" + spaces + "y\n";
    EXPECT_EQ(ranges(block, TokenKind::Indent), (R{{6, at(7 + n)}})) << n;
    std::string tabbed = "if x:\n" + spaces + "\ty\n" + spaces + "\tz\n";
    EXPECT_EQ(ranges(tabbed, TokenKind::Indent), (R{{6, at(8 + n)}})) << n;
    EXPECT_TRUE(parse_module(tabbed).syntax_errors.empty()) << n;
    // The same bytes the other way round: consistent only where the tab lands on the same
    // column (both lines then count the same columns with tabs as 8 and as 1).
    std::string mixed = "if x:\n" + spaces + "\ty\n\t" + spaces + "z\n";
    bool same_column = ((n + 1) / 8 + 1) * 8 == 8 + n + 1;
    EXPECT_EQ(parse_module(mixed).syntax_errors.empty(), same_column) << n;
  }
}

// Every operator, followed by each byte that could extend it (and by others): the first
// token is the longest spelling the text starts with, as long as the spelling.
TEST(LexerTest, OperatorsTakeTheLongestSpelling) {
  std::vector<std::pair<std::string, TokenKind>> spellings;
  for (int k = static_cast<int>(TokenKind::Question); k <= static_cast<int>(TokenKind::Ellipsis);
       ++k) {
    std::string_view shown = token_kind_display(static_cast<TokenKind>(k));
    spellings.emplace_back(shown.substr(1, shown.size() - 2), static_cast<TokenKind>(k));
  }
  auto longest = [&](std::string_view text) {
    std::pair<std::string, TokenKind> best{"", TokenKind::Unknown};
    for (const auto &s : spellings) {
      if (text.substr(0, s.first.size()) == s.first && s.first.size() > best.first.size()) best = s;
    }
    return best;
  };
  const std::string after = "+-*/|&<>=.%!~^@?,;:()[]{}x \n";
  for (const auto &[spelling, kind] : spellings) {
    for (size_t i = 0; i <= after.size(); ++i) {
      std::string text = spelling + (i < after.size() ? std::string(1, after[i]) : "");
      if (text.ends_with("<>")) continue; // read as `!=`, below
      auto [expected, expected_kind] = longest(text);
      std::vector<Token> tokens = tokenize(text, Mode::Module);
      EXPECT_EQ(tokens[0].kind, expected_kind) << text;
      EXPECT_EQ(tokens[0].range, (TextRange{0, static_cast<TextSize>(expected.size())})) << text;
      // The same after a name on the line, where the lexer reads most operators in place.
      std::vector<Token> after_name = tokenize("a" + text, Mode::Module);
      ASSERT_GE(after_name.size(), 2u) << text;
      EXPECT_EQ(after_name[1].kind, expected_kind) << text;
      EXPECT_EQ(after_name[1].range, (TextRange{1, static_cast<TextSize>(1 + expected.size())}))
          << text;
    }
  }
  // A dot before a digit starts a number; two dots are two operators.
  const std::pair<const char *, std::vector<TokenKind>> dots[] = {
      {"a .5", {TokenKind::Name, TokenKind::Float}},
      {"a.5", {TokenKind::Name, TokenKind::Float}},
      {"a..b", {TokenKind::Name, TokenKind::Dot, TokenKind::Dot, TokenKind::Name}},
      {"a...b", {TokenKind::Name, TokenKind::Ellipsis, TokenKind::Name}},
      {"a. b", {TokenKind::Name, TokenKind::Dot, TokenKind::Name}},
  };
  for (const auto &[text, kinds] : dots) {
    std::vector<Token> tokens = tokenize(text, Mode::Module);
    ASSERT_GE(tokens.size(), kinds.size()) << text;
    for (size_t i = 0; i < kinds.size(); ++i) EXPECT_EQ(tokens[i].kind, kinds[i]) << text << i;
  }
  Parsed p = parse_module("1 <> 2\n");
  EXPECT_EQ(p.tokens[1].kind, TokenKind::NotEqual);
  EXPECT_EQ(p.tokens[1].range, (TextRange{2, 4}));
  ASSERT_EQ(p.syntax_errors.size(), 1u);
  EXPECT_EQ(p.syntax_errors[0].message, "Got unexpected token <>");
  // Bytes that start no operator are unknown tokens.
  for (const char *text : {"$", "`", "\x01"}) {
    EXPECT_EQ(tokenize(text, Mode::Module)[0].kind, TokenKind::Unknown) << text;
  }
}

// Names are scanned several bytes at a time: whatever name of 1 to 20 bytes, starting at any
// offset against those words, it ends at the first byte that no identifier holds, including
// those just outside the ranges of digits and letters; a non-ASCII letter continues it; the
// end of the text or of a parsed range ends it.
TEST(LexerTest, NamesEndAtEveryOffset) {
  const std::string name_bytes = "aZ_9zA0b";
  // Just below and above '0'-'9', 'A'-'Z' and 'a'-'z', around '_', and others; bytes of
  // 0x80 and up whose low seven bits are a letter's (the name ends there, invalid or not).
  const std::string enders = "/:@[`{^\x7f ().=\"\xc1\xe1";
  for (uint32_t offset = 0; offset < 8; ++offset) {
    std::string prefix = "(" + std::string(offset, ' ');
    auto start = static_cast<TextSize>(prefix.size());
    // Past two sixteen-byte steps and the word-wide steps after them.
    for (uint32_t n = 1; n <= 40; ++n) {
      std::string name = "N";
      while (name.size() < n) name += name_bytes[name.size() % name_bytes.size()];
      auto end = static_cast<TextSize>(start + n);
      for (char ender : enders) {
        std::string text = prefix + name + ender + "a)\n";
        std::vector<Token> tokens = tokenize(text, Mode::Module);
        EXPECT_EQ(tokens[1].kind, TokenKind::Name) << text;
        EXPECT_EQ(tokens[1].range, (TextRange{start, end})) << text;
      }
      std::string accented = prefix + name + "\xc3\xa9" + name + ")\n";
      EXPECT_EQ(tokenize(accented, Mode::Module)[1].range, (TextRange{start, end + 2 + n}));
      std::string last = prefix + name;
      EXPECT_EQ(tokenize(last, Mode::Module)[1].range, (TextRange{start, end}));
      // A range that ends inside the name, and one that ends right after it.
      std::string longer = prefix + name + "tail_of_it)";
      for (TextSize cut : {start + 1, end - (n > 1 ? 1 : 0), end}) {
        auto r = parse_expression_range(longer, TextRange{start, cut}, ExprMode::Expression);
        ASSERT_TRUE(r.ok()) << longer << " " << cut;
        ASSERT_TRUE(r.value().expr.is<ExprName>()) << longer << " " << cut;
        EXPECT_EQ(r.value().expr.as<ExprName>().id.view(), longer.substr(start, cut - start));
      }
    }
  }
}

// Spaces between tokens that run to the end of the text, or of a parsed range inside a longer
// text, end the tokens there; spaces in front of the range's last byte stay inside it.
TEST(LexerTest, SpacesStopAtTheEndOfTheTextAndOfTheRange) {
  for (uint32_t n = 1; n <= 10; ++n) {
    const std::string spaces(n, ' ');
    const auto at = [](size_t i) { return static_cast<TextSize>(i); };
    std::vector<Token> tokens = tokenize("x = 1" + spaces, Mode::Module);
    ASSERT_GE(tokens.size(), 4u) << n;
    EXPECT_EQ(tokens[2].range, (TextRange{4, 5})) << n;
    EXPECT_EQ(tokens[3].kind, TokenKind::Newline) << n;
    EXPECT_EQ(tokens[3].range, TextRange::empty_at(at(5 + n))) << n;
    EXPECT_EQ(tokens.back().kind, TokenKind::EndOfFile) << n;
    // `(a   b)` parsed from `a` to somewhere in or after the spaces: the name alone when the
    // range ends in them, two names (an error) when it takes `b` too.
    const std::string text = "(a" + spaces + "b)";
    for (size_t end = 2; end <= 2 + n; ++end) {
      auto r = parse_expression_range(text, TextRange{1, at(end)}, ExprMode::Expression);
      ASSERT_TRUE(r.ok()) << n << " " << end;
      ASSERT_TRUE(r.value().expr.is<ExprName>()) << n << " " << end;
      EXPECT_EQ(r.value().expr.range(), (TextRange{1, 2})) << n << " " << end;
    }
    auto both = parse_expression_range(text, TextRange{1, at(3 + n)}, ExprMode::Expression);
    EXPECT_FALSE(both.ok()) << n;
  }
}

// The first invalid UTF-8 byte is reported wherever it falls against the eight-byte words the
// scan reads, and valid multi-byte characters anywhere are not.
TEST(LexerTest, InvalidUtf8IsFoundAtEveryPlace) {
  auto utf8_errors = [](const std::string &text) {
    std::vector<TextRange> out;
    for (const ParseError &e : parse_module(text).syntax_errors) {
      if (e.message == "Invalid UTF-8 in source text") out.push_back(e.range);
    }
    return out;
  };
  // Past 72 bytes, so the invalid byte also falls in each lane of the 64-byte blocks; after a
  // byte order mark, which the scan starts behind, the offset still counts from the text's
  // start.
  for (uint32_t at = 0; at < 72; ++at) {
    std::string prefix = "x = '" + std::string(at, 'a');
    const uint32_t bad = static_cast<uint32_t>(prefix.size());
    EXPECT_EQ(utf8_errors(prefix + "\xff" + std::string(at, 'b') + "\xfe'\n"),
              (std::vector<TextRange>{TextRange{bad, bad + 1}}))
        << at;
    EXPECT_EQ(utf8_errors("\xEF\xBB\xBF" + prefix + "\xff'\n"),
              (std::vector<TextRange>{TextRange{bad + 3, bad + 4}}))
        << at;
    EXPECT_EQ(utf8_errors(prefix + "\xC3\xA9" + std::string(at, 'b') + "'\n"),
              std::vector<TextRange>{})
        << at;
  }
}

// The token list grows between lines only, by at least a full line's batch: texts of a token
// a byte, with lines of every length up to past two batches, stay whole in the standalone
// tokenizer and in the parse (which lexes a line at a time as it goes).
TEST(LexerTest, TokenListsGrowAroundLinesOfEveryLength) {
  for (size_t tokens_per_line = 1; tokens_per_line <= 140; ++tokens_per_line) {
    for (size_t lines : {size_t(1), size_t(3), size_t(40)}) {
      std::string line = "a";
      for (size_t i = 1; i < tokens_per_line; i += 2) line += i + 1 < tokens_per_line ? ",a" : ",";
      std::string text;
      for (size_t i = 0; i < lines; ++i) text += line + "\n";
      std::vector<std::string> expected;
      for (size_t i = 0; i < lines; ++i) {
        for (char c : line) expected.push_back(c == 'a' ? "Name a" : "Comma ,");
        expected.push_back("Newline \n");
      }
      expected.push_back("EndOfFile ");
      const std::vector<Token> tokens = tokenize(text, Mode::Module);
      ASSERT_EQ(kinds(tokens, text), expected) << tokens_per_line << " " << lines;
      Parsed p = parse_module(text);
      ASSERT_TRUE(p.syntax_errors.empty()) << testing::errors_of(p);
      ASSERT_EQ(p.tokens.size(), tokens.size()) << tokens_per_line << " " << lines;
      for (size_t i = 0; i < tokens.size(); ++i) {
        EXPECT_EQ(p.tokens[i].kind, tokens[i].kind) << i;
        EXPECT_EQ(p.tokens[i].range, tokens[i].range) << i;
      }
      EXPECT_EQ(p.module.body.size(), lines);
    }
  }
}

// The nesting the lexer reports for every token of a batch, as recovery asks for it, equals
// the nesting it had once that token was lexed (a lexer lexing one token at a time tells):
// around stray closers, f-strings and t-strings opening mid-line, fields and format
// specifications, fields spanning lines (a batch starting inside an f-string) and broken
// f-strings.
TEST(LexerTest, NestingAtEveryTokenOfABatch) {
  const char *texts[] = {
      "f(a, [b,\n  {c: d}])\nx = 1\n",
      ")] + (a\nb)\n}(c)\n",
      "x = (a, f\"{b}\", [c\n], f\"{d:{e}}\")\n",
      "x = f\"{a:{b:{c}}}\" + (d,\n e)\n",
      "x = f\"\"\"{a +\n (b\n )}\"\"\" + (c\n)\n",
      "x = f\"\"\"{a\n)]} \"\"\" + (b\n)\n",
      "x = f'{a!r:>{w}} {(b)}' (c\n)\n",
      "x = f\"{a)]}\" (b\n)\n",
      "x = f\"{a\" (b\n)\n",
      "x = (f\"{a:\n) b\n",
      "x = [t\"{a}{b:{c}}\", f\"{f'{d}'}\"] (\n",
      "f(\"\"\"a\nb\"\"\", (c\n), f\"\"\"\n{d}\n\"\"\")\n",
      // Lines after lines, and brackets still open where the end of the text adds a line
      // break and dedents.
      "if a:\n    b = (c,\n  d)\n    e = [f]\nx = {\n",
      "def f():\n    x = (\n",
      "def f():\n    if a:\n        x = [b,\n  c",
  };
  for (const char *text : texts) {
    std::string_view source(text);
    const TextRange range{0, static_cast<TextSize>(source.size())};
    std::vector<Token> one_tokens;
    internal::Lexer one(source, Mode::Module, range, false, 0, one_tokens);
    std::vector<uint32_t> expected;
    while (!one.done()) {
      one.lex_next();
      expected.push_back(one.nesting());
    }
    std::vector<Token> tokens;
    internal::Lexer batched(source, Mode::Module, range, false, 0, tokens);
    while (!batched.done()) {
      const uint32_t start = batched.token_count();
      batched.lex_batch();
      ASSERT_LE(batched.token_count(), expected.size()) << text;
      for (uint32_t count = start + 1; count <= batched.token_count(); ++count) {
        EXPECT_EQ(batched.nesting_at(count), expected[count - 1]) << text << " token " << count;
      }
    }
    EXPECT_EQ(batched.token_count(), expected.size()) << text;
  }
}

} // namespace
} // namespace torvane::py
