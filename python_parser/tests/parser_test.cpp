// Parser behaviour: version gating, recovery and placeholders, messages, expression parses
// and the snapshot fixtures for syntax newer than the CPython the oracle runs.

#include "python_parser/lexer.h"
#include "python_parser/tests/test_util.h"
#include "util/testing/golden.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace torvane::py {
namespace {

// Every version test goes through this helper so that only the target version, and for notebooks
// the mode, varies; the source type stays plain Python. `mode` defaults to `Module`, and the
// notebook test is the one that passes `Ipython`.
Parsed parse_for(std::string_view text, PyVersion v, Mode mode = Mode::Module) {
  return parse_module(text, ParseOptions{mode, SourceType::Python, v});
}

// Each snippet is parsed twice, at the minor version just below the one that added its syntax and
// at that version itself. This pins the boundary from both sides: one report below it, none on it.
TEST(VersionGateTest, EachConstructIsReportedOnlyBeforeItsVersion) {
  struct Case {
    const char *code;
    UnsupportedSyntaxKind kind;
  };
  // Each snippet must trip exactly one gate at the version just below its own, so a row may only
  // lean on other gated syntax that is older. The `:=` inside `{x := 1, 2}`, for example, must not
  // be reported next to the set form. When adding a row, keep newer constructs out of it.
  const Case cases[] = {
      {"(x := 1)\n", UnsupportedSyntaxKind::NamedExpression},
      {"def f(a, /): pass\n", UnsupportedSyntaxKind::PositionalOnlyParameter},
      {"f'{x=}'\n", UnsupportedSyntaxKind::SelfDocumentingFString},
      {"def f():\n    return *a, b\n", UnsupportedSyntaxKind::StarTupleInReturn},
      {"def f():\n    yield *a, b\n", UnsupportedSyntaxKind::StarTupleInYield},
      {"for x in y:\n    try:\n        pass\n    finally:\n        continue\n",
       UnsupportedSyntaxKind::ContinueInFinally},
      {"@x[0]\ndef f(): pass\n", UnsupportedSyntaxKind::RelaxedDecorator},
      {"with (a as b, c):\n    pass\n", UnsupportedSyntaxKind::ParenthesizedContextManager},
      {"for x in *a, *b:\n    pass\n", UnsupportedSyntaxKind::StarredForIterable},
      {"match x:\n    case 1:\n        pass\n", UnsupportedSyntaxKind::Match},
      {"{x := 1, 2}\n", UnsupportedSyntaxKind::UnparenthesizedNamedExpressionInSet},
      {"a[x := 1]\n", UnsupportedSyntaxKind::UnparenthesizedNamedExpressionInIndex},
      {"try:\n    pass\nexcept* E:\n    pass\n", UnsupportedSyntaxKind::ExceptStar},
      {"a[*b]\n", UnsupportedSyntaxKind::StarExpressionInIndex},
      {"def f(*args: *Ts): pass\n", UnsupportedSyntaxKind::StarAnnotation},
      {"def f[T](): pass\n", UnsupportedSyntaxKind::TypeParameterList},
      {"type X = int\n", UnsupportedSyntaxKind::TypeAliasStatement},
      {"f'{'a'}'\n", UnsupportedSyntaxKind::FStringNestedQuote},
      {"f'{\"\\n\"}'\n", UnsupportedSyntaxKind::FStringBackslash},
      {"f'''{x # note\n}'''\n", UnsupportedSyntaxKind::FStringComment},
      {"f'{x\n}'\n", UnsupportedSyntaxKind::FStringLineBreak},
      {"f'{a!r }'\n", UnsupportedSyntaxKind::FStringConversionWhitespace},
      {"f'{x:{y:{z}}}'\n", UnsupportedSyntaxKind::FStringDeepFormatSpec},
      {"def f[T = int](): pass\n", UnsupportedSyntaxKind::TypeParameterDefault},
      {"try:\n    pass\nexcept A, B:\n    pass\n",
       UnsupportedSyntaxKind::UnparenthesizedExceptTypes},
      {"t'x'\n", UnsupportedSyntaxKind::TString},
      {"lazy import x\n", UnsupportedSyntaxKind::LazyImport},
      {"f'x'\n", UnsupportedSyntaxKind::FString},
      {"x: int\n", UnsupportedSyntaxKind::VariableAnnotation},
      {"1_000\n", UnsupportedSyntaxKind::UnderscoreInNumber},
      {"async def f():\n    yield 1\n", UnsupportedSyntaxKind::AsyncGenerator},
      {"async def f():\n    return [x async for x in y]\n",
       UnsupportedSyntaxKind::AsyncComprehension},
      {"async def f():\n    return {await x: 1 for x in y}\n",
       UnsupportedSyntaxKind::AsyncComprehension},
  };
  for (const Case &c : cases) {
    PyVersion added = unsupported_syntax_added_in(c.kind);
    // Only the minor number is lowered, so `match`, added in 3.10, is tried on 3.9. Nothing is
    // borrowed from the major: a construct added in an x.0 release would wrap the `uint8_t` to
    // 255. The cast is needed because the subtraction yields an `int`, which braces refuse to
    // narrow.
    PyVersion below{added.major, static_cast<uint8_t>(added.minor - 1)};
    Parsed old = parse_for(c.code, below);
    // A version report is kept apart from syntax errors: code too new for the target still parses
    // cleanly and lands in `unsupported` alone.
    EXPECT_TRUE(old.syntax_errors.empty()) << c.code << testing::errors_of(old);
    // This has to be an ASSERT, since the next checks read element 0.
    ASSERT_EQ(old.unsupported.size(), 1u) << c.code;
    EXPECT_EQ(old.unsupported[0].kind, c.kind) << c.code;
    EXPECT_EQ(old.unsupported[0].message(),
              fmt::format("Cannot use {} on Python {}.{} (syntax was added in Python {}.{})",
                          unsupported_syntax_construct(c.kind), below.major, below.minor,
                          added.major, added.minor));
    Parsed now = parse_for(c.code, added);
    // The streamed text is evaluated only when the expectation fails, which is just when
    // `unsupported` has an element 0 to read.
    EXPECT_TRUE(now.unsupported.empty()) << c.code << now.unsupported[0].message();
    // The target never changes the tree.
    EXPECT_TRUE(old.module == now.module) << c.code;
  }
  // The loop builds its expected message from the same lookup functions the parser's kinds go
  // through, so one message is spelled out in full here to pin the actual wording.
  Parsed m = parse_for("match x:\n    case 1:\n        pass\n", PyVersion{3, 9});
  EXPECT_EQ(m.unsupported[0].message(),
            "Cannot use `match` statement on Python 3.9 (syntax was added in Python 3.10)");
  // Majors above 3 compare by (major, minor).
  EXPECT_TRUE(parse_for("t'x'\n", PyVersion{4, 0}).unsupported.empty());
}

// Asynchronous generators and comprehensions are decided by where the `yield` or `await`
// stands in the text: in the body of an `async def` (not of a def, lambda or class nested in
// it), and in a comprehension outside its first iterable.
TEST(VersionGateTest, AsyncGatesFollowSyntacticNesting) {
  // The two numbers are how many reports of each kind the snippet must give on a 3.5 target, so a
  // missing report and a duplicate one both fail.
  struct Case {
    const char *code;
    size_t generators;
    size_t comprehensions;
  };
  // Two `yield`s in one `async def` give two reports, one per expression rather than one per
  // function. `[x for x in await y]` gives none because the `await` sits in the first iterable,
  // while `for z in await x` as a second clause gives one. In `[[await x for x in y] for z in w]`
  // only the inner comprehension counts, so the total is 1 and not 2.
  const Case cases[] = {
      {"async def f():\n    x = yield\n    yield 2\n", 2, 0},
      {"async def f():\n    def g():\n        yield 1\n    h = lambda: (yield)\n", 0, 0},
      {"def f():\n    yield 1\n    async def g():\n        await x\n    yield 2\n", 0, 0},
      {"async def f():\n    return [x for x in await y]\n", 0, 0},
      {"async def f():\n    return [x for x in y if await z]\n", 0, 1},
      {"async def f():\n    return [x for x in y for z in await x]\n", 0, 1},
      {"async def f():\n    return (await x for x in y)\n", 0, 1},
      {"async def f():\n    return g(await x for x in y)\n", 0, 1},
      {"async def f():\n    return [[await x for x in y] for z in w]\n", 0, 1},
      {"async def f():\n    return [x for x in await [y for y in z]]\n", 0, 0},
      {"async def f():\n    return [x for x in await y if [a for a in b]]\n", 0, 0},
      {"async def f():\n    return [x async for x in y for z in w]\n", 0, 1},
  };
  for (const Case &c : cases) {
    // Python 3.5 already has `async def` and `await` but neither asynchronous generators nor
    // asynchronous comprehensions, so both gates are active and the rest of each snippet is
    // ordinary syntax.
    Parsed p = parse_for(c.code, PyVersion{3, 5});
    EXPECT_TRUE(p.syntax_errors.empty()) << c.code << testing::errors_of(p);
    size_t generators = 0, comprehensions = 0;
    // Only the two kinds under test are tallied, each comparison adding 0 or 1; a report of
    // another kind would not fail this test.
    for (const auto &u : p.unsupported) {
      generators += u.kind == UnsupportedSyntaxKind::AsyncGenerator;
      comprehensions += u.kind == UnsupportedSyntaxKind::AsyncComprehension;
    }
    EXPECT_EQ(generators, c.generators) << c.code;
    EXPECT_EQ(comprehensions, c.comprehensions) << c.code;
  }
}

// Half-typed code must still give a node of the expected type, with the missing piece as an empty
// name, list or body. The casts with `as<>` rely on that node type, so a changed tree shape breaks
// here first.
TEST(RecoveryTest, PlaceholdersEditorsRelyOn) {
  {
    // The text ends at offset 2, right after the dot, so the missing attribute is an empty name
    // with the empty range 2..2: the place where the next typed character would go.
    Parsed p = parse_module("x.");
    auto &attr = p.module.body[0].as<StmtExpr>().value.as<ExprAttribute>();
    EXPECT_TRUE(attr.attr.empty());
    EXPECT_EQ(attr.attr.range, (TextRange{2, 2}));
  }
  {
    // The keyword `k` is kept although its value is missing. The value is an empty `ExprName` at
    // the end of the seven-byte text, 7..7, and its `Invalid` context tells it from a name that
    // was really written.
    Parsed p = parse_module("f(a, k=");
    auto &call = p.module.body[0].as<StmtExpr>().value.as<ExprCall>();
    ASSERT_EQ(call.arguments.keywords.size(), 1u);
    auto &value = call.arguments.keywords[0].value.as<ExprName>();
    EXPECT_TRUE(value.id.empty());
    EXPECT_EQ(value.ctx, ExprContext::Invalid);
    EXPECT_EQ(value.range, (TextRange{7, 7}));
  }
  {
    // The module name survives even though nothing is imported yet; `names` is left empty rather
    // than holding a placeholder alias.
    Parsed p = parse_module("from m import ");
    auto &imp = p.module.body[0].as<StmtImportFrom>();
    EXPECT_TRUE(imp.names.empty());
    EXPECT_EQ(imp.module->id.view(), "m");
  }
  {
    // Two things are open here, the bracket and the string. The subscript is still built, and the
    // unclosed mark is on the string part itself, the first of the literal's parts.
    Parsed p = parse_module("d[\"ke");
    auto &sub = p.module.body[0].as<StmtExpr>().value.as<ExprSubscript>();
    EXPECT_TRUE(sub.slice.as<ExprStringLiteral>().value[0].flags.is_unclosed());
  }
  {
    // With no colon after the string, the open brace reads as a set and not as a dict.
    Parsed p = parse_module("{\"ke");
    auto &set = p.module.body[0].as<StmtExpr>().value.as<ExprSet>();
    EXPECT_TRUE(set.elts[0].is<ExprStringLiteral>());
  }
  {
    // Both definitions come out separately with empty names, so a missing name costs neither its
    // own body nor the statement after it.
    Parsed p = parse_module("def (x):\n    pass\nclass :\n    pass\n");
    EXPECT_TRUE(p.module.body[0].as<StmtFunctionDef>().name.empty());
    EXPECT_TRUE(p.module.body[1].as<StmtClassDef>().name.empty());
  }
  {
    // `case 1:` has no indented block. It stays as a case with an empty body, and `case 2:` is its
    // sibling, giving two cases.
    Parsed p = parse_module("match x:\n    case 1:\n    case 2:\n        pass\n");
    EXPECT_EQ(p.module.body[0].as<StmtMatch>().cases.size(), 2u);
    EXPECT_TRUE(p.module.body[0].as<StmtMatch>().cases[0].body.empty());
  }
}

TEST(RecoveryTest, AnUnclosedBracketDoesNotSwallowTheFile) {
  // `def` cannot continue a list, so the bracket is given up at that line. The assignment keeps
  // its place as the first statement, and the function and class follow at module level.
  Parsed p = parse_module("x = [1, 2\ndef f():\n    return 1\n\nclass C:\n    pass\n");
  ASSERT_EQ(p.module.body.size(), 3u) << debug_string(p.module);
  EXPECT_TRUE(p.module.body[0].is<StmtAssign>());
  EXPECT_TRUE(p.module.body[1].is<StmtFunctionDef>());
  EXPECT_TRUE(p.module.body[2].is<StmtClassDef>());
  EXPECT_FALSE(p.syntax_errors.empty());

  // Inside a function the same must hold one level down. The line with `y` still belongs to the
  // call, `if z:` starts a new statement, and so `a` has exactly two: the call and the `if`. `b`
  // stays at module level.
  Parsed call = parse_module(
      "def a():\n    foo(x,\n        y\n    if z:\n        pass\n\ndef b():\n    pass\n");
  ASSERT_EQ(call.module.body.size(), 2u) << debug_string(call.module);
  EXPECT_EQ(call.module.body[1].as<StmtFunctionDef>().name.view(), "b");
  auto &a = call.module.body[0].as<StmtFunctionDef>();
  ASSERT_EQ(a.body.size(), 2u);
  EXPECT_TRUE(a.body[1].is<StmtIf>());
}

// An unclosed bracket in one function, whatever follows it on the next lines, leaves the
// later functions (and the methods after it in a class) in the tree.
TEST(RecoveryTest, AnUnclosedBracketInOneFunctionKeepsTheLaterOnes) {
  // The first line of a snippet is indented by the template below, while its later lines carry the
  // four spaces of a function body themselves. A new multi-line entry must follow that layout.
  const char *broken[] = {
      "x = [a\n    for b in c:\n        pass",
      "x = [a for a in b\n    for c in d:\n        pass",
      "x = [a for a in b\n    if c:\n        pass",
      "x = {k: v\n    for k, v in items:\n        pass",
      "print(x\n    for i in y:\n        pass",
      "x = translate(    for k in range(3):\n        pass",
      "x = foo(a,\n    if b:\n        pass",
      "x = [a\n    if b:\n        pass",
      "x = (1 +\n    y = 2",
      "x = {\n        'a': 1,",
      "x = foo(\n        bar(",
      "x = [i for i in range(3)",
      "return (a, b",
      "x = foo(a for a in b if c",
      "call(a,\n        b=",
      "x = (yield",
      "x = a[1:",
      "y = lambda: (",
      "x = (a\n    y = [b\n    z = {c",
      "x = (a\n    with y:\n        pass",
      "x = (a\n    async for y in z:\n        pass",
      "x = f(a\n    else:\n        pass",
      "x = [\n        1,\n        2,\n    while x:\n        pass",
  };
  for (const char *line : broken) {
    // The snippet goes in twice, as the body of `a` and of the method `C.m`. For the method each
    // newline gains four more spaces, so `\n    for b in c:` becomes `\n        for b in c:`.
    // Braces inside a snippet are plain text here, because the formatter does not read its
    // arguments as a format string.
    std::string text = fmt::format(
        "def a():\n    {}\n\ndef b():\n    return 1\n\nclass C:\n    def m(self):\n        {}\n"
        "\n    def n(self):\n        pass\n\ndef c():\n    pass\n",
        line, std::regex_replace(std::string(line), std::regex("\n"), "\n    "));
    Parsed p = parse_module(text);
    EXPECT_FALSE(p.syntax_errors.empty()) << text;
    std::vector<std::string> names;
    // Names are gathered at module level and one level inside classes, methods with their class in
    // front. A function swallowed by the broken one goes missing from the list, and a method that
    // slipped out of its class shows up as `n` instead of `C.n`.
    for (const Stmt &s : p.module.body) {
      if (auto *f = s.dyn<StmtFunctionDef>()) names.push_back(f->name.id.str());
      if (auto *c = s.dyn<StmtClassDef>()) {
        names.push_back(c->name.id.str());
        for (const Stmt &m : c->body) {
          if (auto *f = m.dyn<StmtFunctionDef>())
            names.push_back(c->name.id.str() + "." + f->name.id.str());
        }
      }
    }
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "C", "C.m", "C.n", "c"}))
        << text << testing::errors_of(p);
    // Node ranges are checked on the recovered tree too, not just on the trees of valid code.
    testing::check_ranges(p, text.size());
  }
}

// The same, with an opening bracket inserted at every token boundary of one function.
TEST(RecoveryTest, AnUnclosedBracketAnywhereInAFunctionKeepsTheLaterOnes) {
  // The middle function is kept as a string of its own so that it can be tokenized alone: token
  // offsets then index straight into `body`, with no shift for the text in front.
  const std::string before = "def first():\n    pass\n\n";
  const std::string body = "def broken(a, b=[1, 2], *args, **kw) -> dict:\n"
                           "    x = {k: v for k, v in kw.items() if v}\n"
                           "    if a and not b:\n"
                           "        return [i * 2 for i in args]\n"
                           "    for i in range(len(b)):\n"
                           "        print(i, sep=', ')\n"
                           "    with open(a) as f:\n"
                           "        data = f.read()[1:-1]\n"
                           "    return x\n";
  const std::string after = "\ndef second():\n    return 2\n\nclass Third:\n    def m(self):\n"
                            "        pass\n";
  std::vector<Token> tokens = tokenize(body, Mode::Module);
  size_t checked = 0;
  for (const Token &t : tokens) {
    // Line ends, indentation changes and the end of the text are not boundaries between written
    // tokens, so no bracket is inserted at them.
    if (t.kind == TokenKind::Newline || t.kind == TokenKind::Indent ||
        t.kind == TokenKind::Dedent || t.kind == TokenKind::EndOfFile ||
        t.kind == TokenKind::NonLogicalNewline) {
      continue;
    }
    // One bracket goes in just before the token, giving a fresh text for each token and bracket
    // kind; insertions never pile up.
    for (const char *open : {"(", "[", "{"}) {
      std::string text =
          before + body.substr(0, t.range.start) + open + body.substr(t.range.start) + after;
      Parsed p = parse_module(text);
      std::vector<std::string> names;
      for (const Stmt &s : p.module.body) {
        if (auto *f = s.dyn<StmtFunctionDef>()) names.push_back(f->name.id.str());
        if (auto *c = s.dyn<StmtClassDef>()) names.push_back(c->name.id.str());
      }
      // The checks below take the last two names and the first one. Too short a list is reported
      // with its text and skipped, so that one bad position does not hide the results of the
      // others.
      if (names.size() < 3) {
        ADD_FAILURE() << text << testing::errors_of(p);
        continue;
      }
      // Only the definitions around the broken function are compared. Its own name is left out
      // because the bracket may land in its header, where the name can be lost.
      EXPECT_EQ(std::vector<std::string>(names.end() - 2, names.end()),
                (std::vector<std::string>{"second", "Third"}))
          << text << testing::errors_of(p);
      EXPECT_EQ(names.front(), "first");
      ++checked;
    }
  }
  // Guards against a loop that passes by testing nothing. With three brackets per token, more than
  // 150 checks means that at least 51 token positions were tried.
  EXPECT_GT(checked, 150u);
}

// A `for` or `if` line after an unclosed bracket that is really a statement becomes one.
TEST(RecoveryTest, StatementLinesAfterAnUnclosedBracket) {
  struct Case {
    const char *code;
    std::vector<StmtKind> body; // of `f`
  };
  // The expected kinds are the direct children of `f`, in order. `async for` has no kind of its
  // own and is listed as `For`.
  const Case cases[] = {
      {"def f():\n    x = [a\n    for b in c:\n        pass\n", {StmtKind::Assign, StmtKind::For}},
      {"def f():\n    x = [a for a in b\n    if c:\n        pass\n",
       {StmtKind::Assign, StmtKind::If}},
      {"def f():\n    print(x\n    async for i in y:\n        pass\n",
       {StmtKind::Expr, StmtKind::For}},
      {"def f():\n    x = {k: v\n    for k in y:\n        pass\n",
       {StmtKind::Assign, StmtKind::For}},
  };
  for (const Case &c : cases) {
    Parsed p = parse_module(c.code);
    EXPECT_FALSE(p.syntax_errors.empty()) << c.code;
    ASSERT_EQ(p.module.body.size(), 1u) << c.code << debug_string(p.module);
    std::vector<StmtKind> kinds;
    for (const Stmt &s : p.module.body[0].as<StmtFunctionDef>().body) kinds.push_back(s.kind());
    EXPECT_EQ(kinds, c.body) << c.code << testing::errors_of(p) << debug_string(p.module);
  }
  // Valid comprehensions and conditionals split over lines stay what they are.
  for (const char *valid :
       {"x = [a\nfor a in b]\n", "x = [a for a in b\nif a]\n",
        "x = (a\nfor a in b\nif a\nfor c in a)\n", "f(a\nfor a in b)\n",
        "x = {a: b\nfor a, b in c}\n", "x = [a if b\nelse c]\n", "x = [a\nasync for a in b]\n"}) {
    // Recovery must not fire when a line starting with `for`, `if`, `else` or `async` really
    // continues the bracket. No error and a single statement show that the line was not split off.
    Parsed p = parse_module(valid);
    EXPECT_TRUE(p.syntax_errors.empty()) << valid << testing::errors_of(p);
    EXPECT_EQ(p.module.body.size(), 1u) << valid;
  }
}

// The lexer hands the parser many lines at once, so by the time the parser declares a
// bracket unclosed, the bracket may have closed on a later line and the lexer read the
// indentation of the lines after it. The re-lex must then read that indentation again, from
// the indentation stack of the bracket's own line: the blocks below come out as written, with
// no indentation error.
TEST(RecoveryTest, BlocksAfterABracketDeclaredUnclosedOnALaterLine) {
  struct Case {
    const char *code;
    std::vector<StmtKind> body; // of `f`
    size_t module_statements;
  };
  // In the first row the `if` takes `y = 1` as its block, so `f` has three statements: `x`, the
  // `if` and `z`. Had the deeper indentation been lost, `y = 1` would be a fourth. `w = 3` is the
  // second module statement, which shows that the dedent was read as well. The second row ends
  // right after the closing bracket, so its `if` has no block at all.
  const Case cases[] = {
      {"def f():\n    x = (a,\n    if b)\n        y = 1\n    z = 2\nw = 3\n",
       {StmtKind::Assign, StmtKind::If, StmtKind::Assign},
       2},
      {"def f():\n    x = (a,\n    if b)\n", {StmtKind::Assign, StmtKind::If}, 1},
      {"def f():\n    x = [a,\n    for b in c]\n        pass\n\nclass C:\n    pass\n",
       {StmtKind::Assign, StmtKind::For},
       2},
      {"def f():\n    print(a,\n        b,\n    while c)\n        if d:\n            pass\n"
       "    e\nf = 1\n",
       {StmtKind::Expr, StmtKind::While, StmtKind::Expr},
       2},
  };
  for (const Case &c : cases) {
    Parsed p = parse_module(c.code);
    EXPECT_FALSE(p.syntax_errors.empty()) << c.code;
    for (const auto &e : p.syntax_errors) {
      // Some errors are expected, so only messages about indentation levels are refused. A missing
      // block reads "Expected an indented block", which contains neither word and passes; the
      // second row may need that.
      EXPECT_TRUE(e.message.find("indentation") == std::string::npos &&
                  e.message.find("Unindent") == std::string::npos)
          << c.code << testing::errors_of(p);
    }
    ASSERT_EQ(p.module.body.size(), c.module_statements) << c.code << debug_string(p.module);
    std::vector<StmtKind> kinds;
    for (const Stmt &s : p.module.body[0].as<StmtFunctionDef>().body) kinds.push_back(s.kind());
    EXPECT_EQ(kinds, c.body) << c.code << testing::errors_of(p) << debug_string(p.module);
  }
}

TEST(RecoveryTest, AnErrorInOneFunctionKeepsTheLaterOnes) {
  // Three faults of different kinds: a doubled `=`, a parenthesis left open at the end of `a`, and
  // one left open in the parameter list of `c`. `c` must keep its name despite its broken header.
  Parsed p = parse_module("def a():\n    x = = 1\n    y = (\n\ndef b():\n    return 2\n\ndef c(:\n "
                          "   pass\n\ndef d():\n    pass\n");
  std::vector<std::string> names;
  for (const Stmt &s : p.module.body) {
    if (auto *f = s.dyn<StmtFunctionDef>()) names.push_back(f->name.id.str());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c", "d"})) << debug_string(p.module);
  EXPECT_FALSE(p.syntax_errors.empty());
}

TEST(RecoveryTest, MessagesOfTheCoreSet) {
  struct Case {
    const char *code;
    const char *message;
  };
  // These texts are compared in full, so rewording a message in the parser means changing its row
  // here.
  const Case cases[] = {
      {"x = \n", "Expected an expression"},
      {"if x:\ny = 1\n", "Expected an indented block after `if` statement"},
      {"x = 1\n    y = 2\n", "Unexpected indentation"},
      {"if x:\n    a\n  b\n", "Unindent does not match any outer indentation level"},
      {"f() = 1\n", "Invalid assignment target"},
      {"x = 1 y = 2\n", "Simple statements must be separated by newlines or semicolons"},
      {"f(k=1, a)\n", "Positional argument cannot follow keyword argument"},
      {"def f(a=1, b): pass\n",
       "Parameter without a default cannot follow a parameter with a default"},
      {"f(x for x in y, 1)\n", "Unparenthesized generator expression cannot be used here"},
      {"try:\n    pass\nx = 1\n", "Expected `except` or `finally` after `try` block"},
      {"try:\n    pass\nexcept A:\n    pass\nexcept* B:\n    pass\n",
       "Cannot mix `except` and `except*`"},
      {"x = 'abc\n", "Missing closing quote in string literal"},
      {"f'{x'\n", "f-string: expecting `}`"},
      {"f'a}b'\n", "f-string: single `}` is not allowed"},
      {"f'{a:{b:{c:{d}}}}'\n", "f-string: expressions nested too deeply"},
      {"t'{a:{b!r:{c:{d}}}}'\n", "f-string: expressions nested too deeply"},
      {"b'a' 'b'\n", "Bytes literal cannot be mixed with non-bytes literals"},
      {"if x:\n\ta\n        b\n", "Inconsistent use of tabs and spaces in indentation"},
      {"(a b)\n", "Expected `)`, found name `b`"},
  };
  for (const Case &c : cases) {
    Parsed p = parse_module(c.code);
    bool found = false;
    // One mistake may lead to several errors, so the expected message may stand anywhere among
    // them. Neither its position nor the number of errors is checked.
    for (const auto &e : p.syntax_errors) found |= e.message == c.message;
    EXPECT_TRUE(found) << c.code << "\n" << testing::errors_of(p);
  }
}

TEST(AcceptanceTest, NoFalsePositivesOnTrickyValidCode) {
  // Soft keywords used as names, brackets spanning lines, nested f-string fields and odd number
  // forms are here because a stricter grammar would wrongly reject them. A false report on valid
  // code fails with the snippet and its errors.
  const char *cases[] = {
      "match = 1\ncase = 2\ntype = 3\nlazy = 4\n",
      "match(x)\nmatch[x]: int = 1\nmatch.x = 1\nmatch -x\n",
      "type(x)\ntype.x = 1\n",
      "print(1if x else 2)\n",
      "x = [a\nfor a in b]\n",
      "with (a, b):\n    pass\nwith (a) as b, c:\n    pass\nwith (yield):\n    pass\n",
      "f'{x!r:>{w}.{p}}' f\"{'a' if x else 'b'}\"\n",
      "f'{a:=5}'\n",
      // Fields nest three deep; a new f-string counts afresh.
      "f'{a:{b:{c}}{d}}' f'{a:{b:{f\"{c:{d:{e}}}\"}}}'\n",
      "del (a), [b], c.d, e[0]\n",
      "async def f():\n    return [x async for x in y], await z\n",
      "def f(a, /, b, *, c, **d): pass\nlambda a, /, b, *c, d=1, **e: 0\n",
      "x = yield\n",
      "a[1:2, ::3, ...]\n",
      "@a.b.c\n@d(1)\n@(e)\nclass C: pass\n",
      "global a, b\nnonlocal c\n",
      "from . import a\nfrom ... import b\nfrom .... import c\nfrom .a import (b as c, d,)\n",
      "x = 0x_ff + 0o17 + 0b1 + 1_000.5e-3j + .5 + 5. + 00\n",
      "r'\\''\nb'\\x00'\n'\\N{EM DASH}' u'x'\n",
      "if x:\r\n    pass\r\n",
      "x = (\n  1, # one\n  2,\n)\n",
      "class A[T: (int, str), *Ts, **P = [int]]: pass\n",
      ("match p:\n    case {**rest}: pass\n    case -1 | 2 + 3j | None: pass\n    case (a, *_): "
       "pass\n    case C(a, b=1) as c: pass\n"),
      "try:\n    pass\nexcept* (A, B) as e:\n    pass\n",
  };
  for (const char *c : cases) {
    Parsed p = parse_module(c);
    EXPECT_TRUE(p.syntax_errors.empty()) << c << "\n" << testing::errors_of(p);
  }
  // The token list must agree with the tree on soft keywords: the first `match` opens a statement
  // and counts as a keyword, while the `match` assigned on the last line is a name. Hence one
  // `Match` token and not two.
  Parsed soft = parse_module("match x:\n    case 1:\n        pass\nmatch = 2\n");
  size_t matches = 0, case_tokens = 0;
  for (const Token &t : soft.tokens) {
    matches += t.kind == TokenKind::Match;
    case_tokens += t.kind == TokenKind::Case;
  }
  EXPECT_EQ(matches, 1u);
  EXPECT_EQ(case_tokens, 1u);
}

TEST(StringValueTest, LineBreaksReadAsNewlinesAndLoneSurrogatesKeepTheirCodePoints) {
  struct Case {
    const char *code;
    std::string_view value;
  };
  // A lone surrogate is stored as the three bytes its code point would take: U+D800 splits into
  // the bits 1101, 100000 and 000000, giving ED A0 80. A high and a low surrogate written as two
  // escapes stay two units, six bytes in all, and are not joined into one character. U+FFFD has
  // its own row because it must stay distinct from them.
  const Case cases[] = {
      {"x = '''a\r\nb\rc'''\n", "a\nb\nc"},
      {"x = r'''a\\\r\nb'''\n", "a\\\nb"},
      {"x = 'a\\\r\nb'\n", "ab"},
      {"x = '\\ud800'\n", "\xED\xA0\x80"},
      {"x = '\\udfff\\U0000d800'\n", "\xED\xBF\xBF\xED\xA0\x80"},
      {"x = '\\ud83d\\ude00'\n", "\xED\xA0\xBD\xED\xB8\x80"},
      {"x = '\\ufffd'\n", "\xEF\xBF\xBD"},
  };
  for (const Case &c : cases) {
    Parsed p = parse_module(c.code);
    ASSERT_TRUE(p.syntax_errors.empty()) << c.code << testing::errors_of(p);
    EXPECT_EQ(p.module.body[0].as<StmtAssign>().value.as<ExprStringLiteral>().to_str(), c.value)
        << c.code;
  }
  Parsed bytes = parse_module("x = b'''a\r\nb'''\n");
  EXPECT_EQ(bytes.module.body[0].as<StmtAssign>().value.as<ExprBytesLiteral>().bytes(), "a\nb");
  // Distinct surrogates are distinct values.
  Parsed two = parse_module("'\\ud800'\n'\\udfff'\n");
  auto value = [&](int i) {
    return two.module.body[i].as<StmtExpr>().value.as<ExprStringLiteral>().to_str();
  };
  // If surrogates were swapped for a replacement character, both strings would hold the same bytes
  // and compare equal.
  EXPECT_NE(value(0), value(1));
}

// Strings and bytes read the same escapes but for the code points: in bytes an octal or `\x`
// escape is one byte and `\u`, `\U` and `\N` are no escapes at all.
TEST(StringValueTest, EscapesOfStringsAndBytes) {
  using namespace std::string_view_literals;
  struct Case {
    const char *code;
    std::string_view value;
    size_t errors;
  };
  // Expected values containing `\0` need the `sv` suffix; built from a plain pointer, the view
  // would stop at that byte and hold only `AA`. Octal `\777` is 511: in a string that is code
  // point U+01FF, stored as C7 BF, while in bytes only the low eight bits remain, FF. A cut-off
  // escape stays as written with one error, and an impossible code point or unknown character name
  // becomes U+FFFD with one error.
  const Case cases[] = {
      {R"(x = '\x41\101\0\t\\\'\"\a\b\f\n\r\v')", "AA\0\t\\'\"\a\b\f\n\r\v"sv, 0},
      {R"(x = '\x80\377\777')", "\xC2\x80\xC3\xBF\xC7\xBF", 0},
      {R"(x = '\u00e9\U0001F600\N{EM DASH}\q')", "\xC3\xA9\xF0\x9F\x98\x80\xE2\x80\x94\\q", 0},
      {R"(x = '\x4')", "\\x4", 1},
      {R"(x = '\u12G4')", "\\u12G4", 1},
      {R"(x = '\U00110000')", "\xEF\xBF\xBD", 1},
      {R"(x = '\N{NO SUCH NAME}')", "\xEF\xBF\xBD", 1},
      {R"(x = '\N')", "\\N", 1},
      {R"(x = b'\x41\101\0\t\\\'\"\a\b\f\n\r\v')", "AA\0\t\\'\"\a\b\f\n\r\v"sv, 0},
      {R"(x = b'\x80\377\777')", "\x80\xFF\xFF", 0},
      {R"(x = b'\u00e9\U0001F600\N{EM DASH}')", "\\u00e9\\U0001F600\\N{EM DASH}", 0},
      {R"(x = b'\x4')", "\\x4", 1},
      {R"(x = rb'\x41')", "\\x41", 0},
  };
  for (const Case &c : cases) {
    Parsed p = parse_module(c.code);
    // The literal's value is checked even when errors are expected, so a bad escape must not cost
    // the assignment or its string.
    EXPECT_EQ(p.syntax_errors.size(), c.errors) << c.code << testing::errors_of(p);
    auto &value = p.module.body[0].as<StmtAssign>().value;
    EXPECT_EQ(value.is<ExprBytesLiteral>() ? value.as<ExprBytesLiteral>().bytes()
                                           : value.as<ExprStringLiteral>().to_str(),
              c.value)
        << c.code;
  }
}

// Literal text is copied up to what needs decoding a word at a time: an escape, a brace of an
// f-string or a carriage return is found at every offset against those words, and raw
// strings keep their backslashes.
TEST(StringValueTest, WhatNeedsDecodingIsFoundAtEveryOffset) {
  // Both fields own their text, because the rows are glued together from temporaries on each pass;
  // views would point at strings already destroyed.
  struct Case {
    std::string code;
    std::string value;
  };
  // For an f-string the result is its literal elements joined together. The casts assume that each
  // part is an f-string and each element is literal text, so the rows below may use doubled braces
  // but no replacement fields.
  auto value_of = [](const Parsed &p) -> std::string {
    const auto &value = p.module.body[0].as<StmtAssign>().value;
    if (value.is<ExprBytesLiteral>()) return std::string(value.as<ExprBytesLiteral>().bytes());
    if (value.is<ExprStringLiteral>()) return std::string(value.as<ExprStringLiteral>().to_str());
    std::string out;
    for (const auto &part : value.as<ExprFString>().value) {
      for (const auto &element : part.as<FString>().elements) {
        out += element.as<InterpolatedStringLiteralElement>().value;
      }
    }
    return out;
  };
  for (size_t n = 0; n < 20; ++n) {
    // `a` moves the special character through offsets 0 to 19 from the start of the text, and `b`
    // leaves 0 to 8 ordinary characters after it. With n = 19, for example, 19 letters stand
    // before it and one after.
    const std::string a(n, 'a'), b(n % 9, 'b');
    // Doubled braces collapse to one in an f-string but stay double in a plain string, so both
    // forms are tried at every offset. In the triple-quoted row `\r\n` and a lone `\r` each become
    // one newline. The last row has nothing to decode and covers the plain copy.
    const Case cases[] = {
        {"x = '" + a + "\\n" + b + "'", a + "\n" + b},
        {"x = '" + a + "\\\\" + b + "\\t'", a + "\\" + b + "\t"},
        {"x = r'" + a + "\\n" + b + "'", a + "\\n" + b},
        {"x = b'" + a + "\\x41" + b + "'", a + "A" + b},
        {"x = '''" + a + "\r\n" + b + "\r" + a + "'''", a + "\n" + b + "\n" + a},
        {"x = f'" + a + "{{" + b + "}}" + a + "'", a + "{" + b + "}" + a},
        {"x = f'" + a + "\\n{{" + b + "'", a + "\n{" + b},
        {"x = '" + a + "{{" + b + "}}'", a + "{{" + b + "}}"},
        {"x = '" + a + b + "'", a + b},
    };
    for (const Case &c : cases) {
      Parsed p = parse_module(c.code);
      ASSERT_TRUE(p.syntax_errors.empty()) << c.code << testing::errors_of(p);
      EXPECT_EQ(value_of(p), c.value) << c.code;
    }
  }
}

TEST(NotebookTest, EscapeCommandsOnlyInNotebookMode) {
  const char *text =
      "%matplotlib inline\n!ls -la  # list\nx = !pwd\ny = %time f()\nobj?\n??obj2\nprint(x)\n";
  // The text has seven lines, each a statement of its own, hence the count of seven below.
  Parsed nb = parse_for(text, PyVersion::latest(), Mode::Ipython);
  EXPECT_TRUE(nb.syntax_errors.empty()) << testing::errors_of(nb);
  ASSERT_EQ(nb.module.body.size(), 7u);
  auto &magic = nb.module.body[0].as<StmtIpyEscapeCommand>();
  EXPECT_EQ(magic.kind, IpyEscapeKind::Magic);
  EXPECT_EQ(magic.value, "matplotlib inline");
  auto &shell = nb.module.body[1].as<StmtIpyEscapeCommand>();
  EXPECT_EQ(shell.kind, IpyEscapeKind::Shell);
  // The value leaves out the leading `!` as well as the spaces and comment after the command.
  EXPECT_EQ(shell.value, "ls -la");
  auto &assign = nb.module.body[2].as<StmtAssign>();
  // On the right of `=` the command is an expression node, not the statement node used when it
  // starts the line.
  EXPECT_EQ(assign.value.as<ExprIpyEscapeCommand>().value, "pwd");
  EXPECT_EQ(nb.module.body[4].as<StmtIpyEscapeCommand>().kind, IpyEscapeKind::Help);
  EXPECT_EQ(nb.module.body[4].as<StmtIpyEscapeCommand>().value, "obj");
  EXPECT_EQ(nb.module.body[5].as<StmtIpyEscapeCommand>().kind, IpyEscapeKind::Help2);
  // The comment after the command is an ordinary comment, in both modes.
  size_t comments = 0;
  for (const Token &t : nb.tokens) comments += t.kind == TokenKind::Comment;
  EXPECT_EQ(comments, 1u);
  Parsed plain = parse_for(text, PyVersion::latest(), Mode::Module);
  EXPECT_FALSE(plain.syntax_errors.empty());
}

TEST(ExpressionParseTest, RangesAreOffsetsIntoTheText) {
  std::string padded = "     x";
  // The expression is cut out of a longer text, yet its range comes back as 5..6, not 0..1, so a
  // caller needs no shifting of its own.
  auto r = parse_expression_range(padded, TextRange{5, 6}, ExprMode::Expression);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().expr.range(), (TextRange{5, 6}));
  // Empty text, an unfinished sum, two expressions in a row, a leading space and a line break
  // outside brackets all fail in the default mode. Failure comes back in the result, and `value()`
  // is read only after `ok()`.
  for (const char *bad : {"", "1 +", "a b", " a", "a +\n b"}) {
    auto e = parse_expression(bad);
    EXPECT_FALSE(e.ok()) << bad;
  }
  // `Parenthesized` mode takes text as if it stood inside brackets, so the leading spaces, which
  // the default mode refuses above, do no harm.
  auto multi = parse_expression("  List[\n  int]", ExprMode::Parenthesized);
  ASSERT_TRUE(multi.ok());
  EXPECT_TRUE(multi.value().expr.is<ExprSubscript>());
  auto ann = parse_string_annotation_value("dict[str, int]");
  ASSERT_TRUE(ann.ok());
  EXPECT_EQ(ann.value().expr.range(), (TextRange{0, 14}));
  // The tree owns its names: it outlives the text.
  ExpressionParseResult kept = [] {
    // `temp` is destroyed when the lambda returns, before the name is read below. A tree that
    // merely pointed into the text would then be reading freed memory.
    std::string temp = "a_name_longer_than_the_inline_capacity.attr";
    return parse_expression(temp);
  }();
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ(kept.value().expr.as<ExprAttribute>().value.as<ExprName>().id.view(),
            "a_name_longer_than_the_inline_capacity");
}

// Snapshot fixtures: testdata/*.py with their `.snap` (errors, then the debug dump).
// TORVANE_UPDATE_GOLDEN=1 rewrites them.
TEST(FixtureTest, SnapshotsOfNewerSyntax) {
  const char *root = std::getenv("TORVANE_SOURCE_DIR");
  // Without the environment variable the path is taken from the working directory, so the test
  // then has to be run from the source root.
  std::filesystem::path dir =
      std::filesystem::path(root != nullptr ? root : ".") / "python_parser" / "testdata";
  // Stops here when the directory is missing, because the iterator below would throw on it.
  ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
  bool update = torvane::testing::update_golden_files();
  size_t count = 0;
  for (const auto &entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".py") continue;
    ++count;
    // Binary mode keeps carriage returns as they are, so token and node offsets match the bytes on
    // disk.
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    Parsed p = parse_module(text);
    std::string snap = "# errors\n" + testing::errors_of(p) + "# tokens\n";
    for (const Token &t : p.tokens) {
      // Line-end tokens are left out of the snapshot, while indents, dedents and comments stay in.
      // Changing this filter means rewriting the `.snap` files.
      if (t.kind == TokenKind::NonLogicalNewline || t.kind == TokenKind::Newline) continue;
      snap += fmt::format("{} {}\n", token_kind_name(t.kind), t.range);
    }
    snap += "# tree\n" + debug_string(p.module);
    std::filesystem::path snap_path = entry.path();
    // Works on a copy of the path, so `a.py` is compared with `a.snap` beside it.
    snap_path.replace_extension(".snap");
    // In update mode the file is written and the loop moves on, so neither the comparison nor the
    // range check runs. A normal run afterwards is what actually tests the new snapshots.
    if (update) {
      std::ofstream(snap_path, std::ios::binary) << snap;
      continue;
    }
    std::ifstream expected_in(snap_path, std::ios::binary);
    // A fixture without its snapshot ends the test here instead of being compared with empty text.
    ASSERT_TRUE(expected_in) << snap_path;
    std::stringstream es;
    es << expected_in.rdbuf();
    EXPECT_EQ(snap, es.str()) << entry.path();
    testing::check_ranges(p, text.size());
  }
  // An empty directory, or one with no `.py` files, would otherwise pass without parsing anything.
  EXPECT_GT(count, 0u);
}

} // namespace
} // namespace torvane::py
