/*
 * Checks parsing, annotation offsets, depth limits, target and pattern walks and the query helpers
 * against small Python snippets. Snippets are usually parsed into a Mod, which holds text and tree
 * together; the tests then pick statements by index and often compare results by slicing the
 * source with node ranges. Reordering the lines of a snippet therefore means changing the indices
 * used below it. Expected lists also fix the order in which callbacks run.
 */
#include "python_model/ast.h"
#include "python_parser/tree_height.h"

#include <gtest/gtest.h>

#include <string>

namespace torvane {
namespace {

// A parsed module kept alive for the duration of a test.
struct Mod {
  explicit Mod(std::string text)
      : text(std::move(text)), parsed(Ast::parse(this->text, py::SourceType::Python)) {}
  // Must stay ahead of parsed: members are initialised in declaration order, and the constructor
  // parses this->text, since the parameter of the same name has already been moved from.
  std::string text;
  py::Parsed parsed;
  const py::NodeList<py::Stmt> &body() const { return parsed.module.body; }
  const py::Stmt &stmt(size_t i) const { return body()[i]; }
  // The value of the i-th statement, an expression statement.
  const py::Expr &expr(size_t i) const { return stmt(i).as<py::StmtExpr>().value; }
  std::string_view at(py::TextRange r) const {
    return std::string_view(text).substr(r.start, r.end - r.start);
  }
};

TEST(AstParse, ExpressionOffsets) {
  auto x = Ast::parse_expr("x", 5);
  ASSERT_TRUE(x.ok());
  EXPECT_EQ(x.value().expr.range(), (py::TextRange{5, 6}));
  // Nothing, an unfinished expression and two expressions in a row must each fail.
  for (const char *bad : {"", "1 +", "a b"}) EXPECT_FALSE(Ast::parse_expr(bad, 3).ok()) << bad;
}

TEST(AstParse, StringAnnotations) {
  struct Case {
    std::string source; // `x: <annotation>` statement
    uint32_t first_start;
  };
  // In place: the nodes carry their true offsets.
  {
    // The quote is at 3, so the nine characters of the content run from 4 to 13, and slicing the
    // source with that range gives them back.
    Mod m("x: 'List[int]'\n");
    const auto &lit = m.stmt(0).as<py::StmtAnnAssign>().annotation.as<py::ExprStringLiteral>();
    auto parsed = Ast::parse_type_literal(lit, m.text);
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(parsed.value().expr.range(), (py::TextRange{4, 13}));
    EXPECT_EQ(m.at(parsed.value().expr.range()), "List[int]");
  }
  {
    // The prefix r at 3 and the quote at 4 push the content to 5.
    Mod m("x: r'int'\n");
    const auto &lit = m.stmt(0).as<py::StmtAnnAssign>().annotation.as<py::ExprStringLiteral>();
    auto parsed = Ast::parse_type_literal(lit, m.text);
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(parsed.value().expr.range().start, 5u);
  }
  {
    // The content begins with a line break and breaks again inside the brackets. Neither may end
    // the expression, and the node starts at List, after the first break.
    Mod m("x: '''\nList[\n  int]'''\n");
    const auto &lit = m.stmt(0).as<py::StmtAnnAssign>().annotation.as<py::ExprStringLiteral>();
    auto parsed = Ast::parse_type_literal(lit, m.text);
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(m.at(parsed.value().expr.range()), "List[\n  int]");
  }
  // Several parts or escapes: parsed from the value, counted from the first quote.
  {
    // The two parts join to List[int], nine characters counted from 4. The range 4 to 13 then no
    // longer lines up with the source, where quotes and a space stand between the parts, so it is
    // compared as numbers and not sliced.
    Mod m("x: 'List' '[int]'\n");
    const auto &lit = m.stmt(0).as<py::StmtAnnAssign>().annotation.as<py::ExprStringLiteral>();
    auto parsed = Ast::parse_type_literal(lit, m.text);
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(parsed.value().expr.range(), (py::TextRange{4, 13}));
  }
  {
    // The doubled backslash leaves an escape in the Python source. It reads as i, so raw content
    // and value differ and the value is parsed instead.
    Mod m("x: 'List[\\x69nt]'\n");
    const auto &lit = m.stmt(0).as<py::StmtAnnAssign>().annotation.as<py::ExprStringLiteral>();
    auto parsed = Ast::parse_type_literal(lit, m.text);
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(parsed.value().expr.range().start, 4u);
    EXPECT_TRUE(parsed.value().expr.is<py::ExprSubscript>());
  }
  {
    Mod m("x: 'a b'\n");
    const auto &lit = m.stmt(0).as<py::StmtAnnAssign>().annotation.as<py::ExprStringLiteral>();
    EXPECT_FALSE(Ast::parse_type_literal(lit, m.text).ok());
  }
}

TEST(AstParse, NotebookModeAndStringNode) {
  // The leading % line is IPython syntax, so the same text parses without errors in one mode and
  // fails in the other.
  const char *text = "%matplotlib inline\nx = 1\n";
  EXPECT_TRUE(
      Ast::parse_with_version(text, PythonVersion(), py::SourceType::Ipynb).syntax_errors.empty());
  EXPECT_FALSE(
      Ast::parse_with_version(text, PythonVersion(), py::SourceType::Python).syntax_errors.empty());
  auto full =
      Ast::parse_with_version("x = 1  # c\n", PythonVersion(3, 8, 0), py::SourceType::Python);
  EXPECT_FALSE(full.parsed.tokens.empty());
  // Assignment expressions arrived in Python 3.8, so a 3.7 target reports one unsupported use.
  auto with_walrus =
      Ast::parse_with_version("(y := 1)\n", PythonVersion(3, 7, 0), py::SourceType::Python);
  EXPECT_EQ(with_walrus.unsupported.size(), 1u);
  EXPECT_TRUE(Ast::parse("x = 1  # c\n", py::SourceType::Python).tokens.empty());

  py::Arena arena;
  py::Expr s = Ast::str_expr(arena, "abc", py::TextRange{3, 8});
  ASSERT_TRUE(s.is<py::ExprStringLiteral>());
  const auto &lit = s.as<py::ExprStringLiteral>();
  EXPECT_EQ(lit.to_str(), "abc");
  EXPECT_EQ(lit.range, (py::TextRange{3, 8}));
  ASSERT_EQ(lit.value.size(), 1u);
  EXPECT_EQ(lit.value[0].range, (py::TextRange{3, 8}));
  EXPECT_FALSE(lit.value[0].flags.has_prefix());
  EXPECT_TRUE(lit.node_index.is_none());
}

TEST(AstDepth, ThousandLevels) {
  // n minus signs wrap the name in n levels, so x sits at depth n + 1: 999 signs reach 1000, which
  // is allowed, and 1000 signs reach 1001, where x is the node reported.
  auto nested = [](size_t n) { return std::string(n, '-') + "x\n"; };
  Mod ok(nested(999));
  EXPECT_EQ(Ast::overly_nested_expression(ok.body()), std::nullopt);
  Mod deep(nested(1000));
  auto failure = Ast::overly_nested_expression(deep.body());
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(deep.at(*failure), "x");
  // The test finds deep expressions inside nested bodies and stops at the first.
  Mod inner("def f():\n    if y:\n        return " + nested(1001) + "z = " + nested(1200));
  auto in_body = Ast::overly_nested_expression(inner.body());
  ASSERT_TRUE(in_body.has_value());
  // Both expressions are too deep; a range before "z =" shows that the one in the function body
  // was reported.
  EXPECT_LT(in_body->start, inner.text.find("z ="));
  EXPECT_EQ(Ast::expression_depth_error_impl(deep.expr(0)), failure);
}

// The parser's recorded heights stand in for the depth walk when the module is short enough:
// around the limit, for chains built by recursion and by loops, the walk's answer and the
// decision to skip it agree.
TEST(AstDepth, RecordedHeightAroundTheLimit) {
  auto repeat = [](std::string_view part, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += part;
    return out;
  };
  // Each builds a chain of `n` expressions, each nested in the one before.
  struct Shape {
    const char *name;
    // A plain function pointer accepts only lambdas without captures, so repeat is handed in as an
    // argument.
    std::string (*make)(size_t n, decltype(repeat) &);
  };
  // Each shape uses n - 1 repetitions because the innermost name is a level itself: for n = 3 the
  // prefix shape is --x and the binary one x + x + x, which groups to the left.
  const Shape shapes[] = {
      {"prefix", [](size_t n, decltype(repeat) &r) { return r("-", n - 1) + "x\n"; }},
      {"binary", [](size_t n, decltype(repeat) &r) { return "x" + r(" + x", n - 1) + "\n"; }},
      {"attribute", [](size_t n, decltype(repeat) &r) { return "x" + r(".a", n - 1) + "\n"; }},
      {"call", [](size_t n, decltype(repeat) &r) { return "f" + r("()", n - 1) + "\n"; }},
      {"list",
       [](size_t n, decltype(repeat) &r) { return r("[", n - 1) + "x" + r("]", n - 1) + "\n"; }},
      {"in a body",
       [](size_t n, decltype(repeat) &r) {
         return "class C:\n    def f(self):\n        return " + r("-", n - 1) + "x\n";
       }},
  };
  const uint32_t limit = Ast::kMaxExpressionDepth;
  for (const Shape &shape : shapes) {
    for (size_t n : {size_t{1}, size_t{20}, size_t{limit - 2}, size_t{limit - 1}, size_t{limit},
                     size_t{limit + 1}, size_t{limit + 2}}) {
      Mod m(shape.make(n, repeat));
      ASSERT_FALSE(m.parsed.has_syntax_errors()) << shape.name << " " << n;
      std::optional<py::TextRange> walked = Ast::overly_nested_expression(m.body());
      EXPECT_EQ(walked.has_value(), n > limit) << shape.name << " " << n;
      const uint32_t height = py::recorded_tree_height(m.body());
      // The statement and the whole chain lie on one path.
      EXPECT_GE(height, n + 1) << shape.name << " " << n;
      // The shortcut rests on this direction: a height within the limit must mean that the walk
      // finds nothing. The reverse need not hold, because the height counts the statement as well,
      // so n = limit gives at least limit + 1 without an error.
      if (height <= limit) {
        EXPECT_EQ(walked, std::nullopt) << shape.name << " " << n;
      }
      // Short chains must record a low height, or the shortcut would not help with ordinary code.
      if (n <= 20) {
        EXPECT_LE(height, limit) << shape.name << " " << n;
      }
    }
  }
}

TEST(AstTargets, AssignmentTargetsAndNames) {
  // Lists, tuples, stars and parentheses are unwrapped down to the leaves, so *d[0] is reported as
  // d[0]. expr_lvalue passes on plain names only: from the first statement just a and e remain,
  // and from self.x, self.y[0] nothing.
  Mod m("a, (b.c, *d[0]), [e] = v\n*[f, g], h = v\n(x) = v\nself.x, self.y[0] = v\n");
  auto leaves = [&](size_t i) {
    std::vector<std::string_view> out;
    Ast::expr_assignment_targets(m.stmt(i).as<py::StmtAssign>().targets[0],
                                 [&](const py::Expr &e) { out.push_back(m.at(e.range())); });
    return out;
  };
  auto names = [&](size_t i) {
    std::vector<std::string_view> out;
    Ast::expr_lvalue(m.stmt(i).as<py::StmtAssign>().targets[0],
                     [&](const py::ExprName &n) { out.push_back(n.id.view()); });
    return out;
  };
  EXPECT_EQ(leaves(0), (std::vector<std::string_view>{"a", "b.c", "d[0]", "e"}));
  EXPECT_EQ(names(0), (std::vector<std::string_view>{"a", "e"}));
  EXPECT_EQ(names(1), (std::vector<std::string_view>{"f", "g", "h"}));
  EXPECT_EQ(names(2), (std::vector<std::string_view>{"x"}));
  EXPECT_EQ(leaves(3), (std::vector<std::string_view>{"self.x", "self.y[0]"}));
  EXPECT_TRUE(names(3).empty());
}

TEST(AstTargets, PatternBindings) {
  Mod m("match v:\n"
        "    case [x, *rest]: pass\n"
        "    case [x, *_]: pass\n"
        "    case {'k': v, **others}: pass\n"
        "    case Point(a, y=b) as p: pass\n"
        "    case (1 | 2) as n: pass\n"
        "    case [a] | (a,): pass\n"
        "    case None: pass\n"
        "    case 'text': pass\n"
        "    case _: pass\n");
  const auto &cases = m.stmt(0).as<py::StmtMatch>().cases;
  auto bound = [&](size_t i) {
    std::vector<std::string_view> out;
    Ast::pattern_lvalue(cases[i].pattern,
                        [&](const py::Identifier &id) { out.push_back(id.view()); });
    return out;
  };
  using V = std::vector<std::string_view>;
  EXPECT_EQ(bound(0), (V{"x", "rest"}));
  EXPECT_EQ(bound(1), (V{"x"}));
  // The name after ** is reported before the patterns for the values.
  EXPECT_EQ(bound(2), (V{"others", "v"}));
  // The as name comes before those inside it, and the keyword y is not a binding, only its pattern
  // b.
  EXPECT_EQ(bound(3), (V{"p", "a", "b"}));
  EXPECT_EQ(bound(4), (V{"n"}));
  // Each alternative reports its own a; duplicates are not removed.
  EXPECT_EQ(bound(5), (V{"a", "a"}));
  EXPECT_TRUE(bound(6).empty());
  EXPECT_TRUE(bound(7).empty());
  EXPECT_TRUE(bound(8).empty());
}

TEST(AstQueries, MainGuardAndNames) {
  Mod m("__name__ == '__main__'\n'__main__' == __name__\n__name__ is '__main__'\n"
        "__name__ == '__ma' 'in__'\n__name__ != '__main__'\n__name__ == '__main__' == x\n"
        "name == '__main__'\n");
  // The fourth line splits the string into two parts, which is_main_guard compares joined.
  for (size_t i = 0; i < 4; ++i) EXPECT_TRUE(Ast::is_main_guard(m.expr(i))) << i;
  for (size_t i = 4; i < 7; ++i) EXPECT_FALSE(Ast::is_main_guard(m.expr(i))) << i;
  EXPECT_TRUE(Ast::is_mangled_attr("__x"));
  for (const char *no : {"__x__", "__", "___", "_x"}) EXPECT_FALSE(Ast::is_mangled_attr(no)) << no;
  EXPECT_TRUE(Ast::is_protected_attr("_x"));
  for (const char *no : {"_", "__x", "x"}) EXPECT_FALSE(Ast::is_protected_attr(no)) << no;
}

TEST(AstQueries, DictsDecoratorsDisplays) {
  Mod m("{'a': 1, **{'b': 2, **{'c': 3}}, **other}\na.b.c(1)(2)\nf\nf()\nx[0]\n"
        "[] + {}\n[x for x in y] + [1]\n[1] * 3\n()\n(x for x in y)\n");
  auto items = Ast::flatten_dict_items(m.expr(0).as<py::ExprDict>().items);
  // The nested ** literals dissolve into a, b and c in source order; **other cannot be expanded
  // and stays as a keyless item.
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(m.at(items[0]->key.range()), "'a'");
  EXPECT_EQ(m.at(items[1]->key.range()), "'b'");
  EXPECT_EQ(m.at(items[2]->key.range()), "'c'");
  EXPECT_FALSE(items[3]->key);
  EXPECT_EQ(m.at(items[3]->value.range()), "other");
  EXPECT_EQ(Ast::decorator_trailing_name(m.expr(1)), std::optional<std::string_view>("c"));
  EXPECT_EQ(Ast::decorator_trailing_name(m.expr(2)), std::optional<std::string_view>("f"));
  EXPECT_EQ(Ast::decorator_trailing_name(m.expr(3)), std::optional<std::string_view>("f"));
  EXPECT_EQ(Ast::decorator_trailing_name(m.expr(4)), std::nullopt);
  EXPECT_TRUE(Ast::contains_only_container_displays(m.expr(5)));
  EXPECT_TRUE(Ast::contains_only_container_displays(m.expr(6)));
  // The factor 3, the tuple and the generator expression are not container displays as the query
  // defines them.
  for (size_t i = 7; i < 10; ++i)
    EXPECT_FALSE(Ast::contains_only_container_displays(m.expr(i))) << i;
}

TEST(AstQueries, IrrefutablePatterns) {
  struct Case {
    const char *subject;
    const char *pattern;
    bool expected;
  };
  const Case cases[] = {
      {"(1, 2)", "(a, b)", true},
      {"(1, 2)", "[a, _]", true},
      {"(1, 2)", "(a, b, c)", false},
      {"(1, 2)", "(a, 1)", false},
      {"(1, 2, 3)", "(a, *rest)", true},
      {"()", "(a, *rest)", false},
      {"(*xs, 1)", "(a, b)", false},
      {"(1, (2, 3))", "(a, (b, c))", false},
      {"y", "x", true},
      {"y", "_", true},
      {"y", "x as z", true},
      {"y", "[a]", false},
      {"y", "1 | x", true},
  };
  for (const auto &c : cases) {
    Mod m(std::string("match ") + c.subject + ":\n    case " + c.pattern + ": pass\n");
    const auto &match = m.stmt(0).as<py::StmtMatch>();
    EXPECT_EQ(Ast::pattern_is_irrefutable_for_subject(match.cases[0].pattern, match.subject),
              c.expected)
        << c.subject << " / " << c.pattern;
  }
}

TEST(AstQueries, AwaitAndYield) {
  Mod m("[await f(x) for x in y]\nlambda: await g\nf(x)\n");
  EXPECT_TRUE(Ast::contains_await(m.expr(0)));
  // Unlike the yield search below, this one looks inside lambdas.
  EXPECT_TRUE(Ast::contains_await(m.expr(1)));
  EXPECT_FALSE(Ast::contains_await(m.expr(2)));
  auto body_yields = [](const char *text) {
    Mod f(text);
    return Ast::body_contains_yield(f.stmt(0).as<py::StmtFunctionDef>().body);
  };
  EXPECT_TRUE(body_yields("def f():\n    if c:\n        x = yield 1\n"));
  EXPECT_TRUE(body_yields("def f():\n    with c:\n        yield from g()\n"));
  EXPECT_TRUE(body_yields("def f():\n    return [(yield) for x in y]\n"));
  // Yields in a nested function, class or lambda do not count towards the outer body, whereas the
  // one in the comprehension above does.
  EXPECT_FALSE(body_yields("def f():\n    def g():\n        yield 1\n"));
  EXPECT_FALSE(body_yields("def f():\n    class C:\n        x = yield\n"));
  EXPECT_FALSE(body_yields("def f():\n    return lambda: (yield)\n"));
}

} // namespace
} // namespace torvane
