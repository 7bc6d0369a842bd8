// Walk orders and node ranges, one case per row of their tables.

#include "python_parser/tests/test_util.h"

namespace torvane::py {
namespace {

// Node ranges are half-open byte offsets into the source, so this only gives meaningful text when
// `text` is the very string that was parsed. A start past the end of `text` throws; a length past
// the end is cut short.
std::string src_of(std::string_view text, TextRange r) {
  return std::string(text.substr(r.start, r.length()));
}

// `text` must stay declared before `parsed`: members are initialized in declaration order, and
// parse_module reads the member `text`, since the parameter `t` has already been moved from.
struct Fixture {
  std::string text;
  Parsed parsed;
  explicit Fixture(std::string t) : text(std::move(t)), parsed(parse_module(text)) {
    // A failed expectation does not stop the test, so a snippet with a syntax error is reported
    // with its messages and the test then goes on with whatever tree came back.
    EXPECT_TRUE(parsed.syntax_errors.empty()) << text << testing::errors_of(parsed);
  }
  const Stmt &stmt(size_t i = 0) const { return parsed.module.body[i]; }
  // Precondition: statement `i` must be an expression statement, because its value is taken
  // without checking the kind first.
  const Expr &expr(size_t i = 0) const { return stmt(i).as<StmtExpr>().value; }
};

// Collects the source text of the direct children only: for `a and b or c` it gives `a and b` and
// `c`, and `e` itself is not listed. `mut` selects recurse_mut, which takes a non-const
// expression. The const_cast is valid because the fixtures passed in are non-const locals, and the
// callback only reads the child.
std::vector<std::string> children(const Fixture &f, const Expr &e, bool mut = false) {
  std::vector<std::string> out;
  if (mut) {
    recurse_mut(const_cast<Expr &>(e), [&](Expr &c) { out.push_back(src_of(f.text, c.range())); });
  } else {
    recurse(e, [&](const Expr &c) { out.push_back(src_of(f.text, c.range())); });
  }
  return out;
}

using V = std::vector<std::string>;

// The order pinned here is not always textual: `a if t else b` gives the test first, and a call
// gives its starred arguments before its keyword values, so `f(p, k=v, *s, **d)` yields `*s` ahead
// of `v`. Some parts are left out altogether: lambda parameters with their defaults, and
// comprehension targets. Expressions inside an f-string's format spec come as siblings of the
// formatted value.
TEST(RecurseTest, ExpressionChildrenInTheirFixedOrder) {
  struct Case {
    const char *code;
    V expected;
  };
  const Case cases[] = {
      {"a and b or c", {"a and b", "c"}},
      {"(x := y)", {"x", "y"}},
      {"a + b", {"a", "b"}},
      {"-a", {"a"}},
      {"lambda x=d, *, y: b", {"b"}},
      {"a if t else b", {"t", "a", "b"}},
      {"{k: v, **m}", {"k", "v", "m"}},
      {"{a, b}", {"a", "b"}},
      {"[e for x in it if c1 if c2 for y in it2]", {"e", "it", "c1", "c2", "it2"}},
      {"{k: v for x in it if c}", {"k", "v", "it", "c"}},
      {"(e for x in it)", {"e", "it"}},
      {"a < b < c", {"a", "b", "c"}},
      {"f(p, k=v, *s, **d)", {"f", "p", "*s", "v", "d"}},
      {"f'{a}{b:{c}}'", {"a", "b", "c"}},
      {"a.b", {"a"}},
      {"a[b]", {"a", "b"}},
      {"a[1:2:3]", {"a", "1:2:3"}},
      {"yield x", {"x"}},
      {"x", {}},
  };
  for (const Case &c : cases) {
    Fixture f(c.code);
    const Expr &e = f.expr();
    EXPECT_EQ(children(f, e), c.expected) << c.code;
  }
  // A slice is a single child of its subscript, and its bounds only appear when recursing into the
  // slice itself.
  Fixture slice("a[1:2:3]");
  EXPECT_EQ(children(slice, slice.expr().as<ExprSubscript>().slice), (V{"1", "2", "3"}));
}

// The const form gives `e`, `it`, `c` for this list comprehension, while the mutable form gives
// `it`, `c`, `e`. A callback that carries state from child to child therefore sees a different
// sequence in the two forms. Calls keep the same order in both.
TEST(RecurseTest, MutableFormGivesComprehensionClausesFirst) {
  Fixture list("[e for x in it if c]");
  EXPECT_EQ(children(list, list.expr(), true), (V{"it", "c", "e"}));
  Fixture dict("{k: v for x in it if c}");
  EXPECT_EQ(children(dict, dict.expr(), true), (V{"it", "c", "k", "v"}));
  Fixture call("f(p, k=v, *s)");
  EXPECT_EQ(children(call, call.expr(), true), (V{"f", "p", "*s", "v"}));
}

// recurse_exprs descends into nested statements but stops at the outermost expression of each: `a
// + b` is given once, without `a` and `b`, yet `x` and `f(y)` from the assignment inside the `if`
// body are found.
TEST(RecurseTest, StatementExpressionsAreDeepOverStatementsShallowOverExpressions) {
  Fixture f("if a + b:\n    x = f(y)\nelif c:\n    pass\nelse:\n    del z\n");
  V out;
  recurse_exprs(f.stmt(), [&](const Expr &e) { out.push_back(src_of(f.text, e.range())); });
  EXPECT_EQ(out, (V{"a + b", "x", "f(y)", "c", "z"}));

  // Each parameter gives its annotation and then its default (`A`, `1`), unlike Visitor, which
  // gives all defaults first. Type parameters contribute their bound and default, and the function
  // body comes after the return annotation.
  Fixture def("@d\ndef g[T: int = str](p: A = 1, *a: B, k: C = 2, **kw: D) -> R:\n    return p\n");
  out.clear();
  recurse_exprs(def.stmt(), [&](const Expr &e) { out.push_back(src_of(def.text, e.range())); });
  EXPECT_EQ(out, (V{"d", "int", "str", "A", "1", "B", "C", "2", "D", "R", "p"}));

  // Class arguments come in textual order here, so the keyword value `M` precedes `*bs`; recurse
  // on a call would give the starred argument first.
  Fixture cls("class C(A, metaclass=M, *bs):\n    pass\n");
  out.clear();
  recurse_exprs(cls.stmt(), [&](const Expr &e) { out.push_back(src_of(cls.text, e.range())); });
  EXPECT_EQ(out, (V{"A", "M", "*bs"}));

  // Patterns are not expressions, but the ones they hold are reported: the class name, literal and
  // dotted values, and mapping keys. The attribute names `x` and `y` are not, and the guard
  // follows its pattern.
  Fixture match("match s:\n    case P(1, x=K.v, y=2) if g:\n        pass\n    case {'k': 3}:\n     "
                "   pass\n");
  out.clear();
  recurse_exprs(match.stmt(), [&](const Expr &e) { out.push_back(src_of(match.text, e.range())); });
  EXPECT_EQ(out, (V{"s", "P", "1", "K.v", "2", "g", "'k'", "3"}));

  // The statements of every clause come as one flat sequence. The handler is not a statement, so
  // only its body shows up, between the `try` body and the `else` body.
  Fixture tr("try:\n    a\nexcept E:\n    b\nelse:\n    c\nfinally:\n    d\n");
  V stmts;
  recurse_child_stmts(tr.stmt(),
                      [&](const Stmt &s) { stmts.push_back(src_of(tr.text, s.range())); });
  EXPECT_EQ(stmts, (V{"a", "b", "c", "d"}));
}

// Logs each node on entry, before deciding whether to skip it, so a skipped node is still in
// `entered`. It holds a reference to the text, which must outlive the recorder. The default `skip`
// matches nothing in these walks, which start at the module's statements and do not enter the
// module node.
struct Recorder : SourceOrderVisitor {
  const std::string &text;
  std::vector<std::string> entered;
  std::vector<std::string> left;
  NodeKind skip = NodeKind::ModModule;
  explicit Recorder(const std::string &t) : text(t) {}
  TraversalSignal enter(NodeRef n) override {
    entered.push_back(fmt::format("{} {}", node_kind_name(n.kind()), src_of(text, n.range())));
    return n.kind() == skip ? TraversalSignal::Skip : TraversalSignal::Traverse;
  }
  void leave(NodeRef n) override { left.push_back(std::string(node_kind_name(n.kind()))); }
};

// A bare `*` has no node of its own, so `k=2` directly follows the default of `a`. The function's
// range begins at its decorator, which keeps the decorator inside its parent.
TEST(SourceOrderTest, VisitsEveryNodeInTextualOrder) {
  Fixture f("@d\ndef f[T](a: int = 1, *, k=2) -> r:\n    g(x, y=z)\n");
  Recorder r(f.text);
  walk_source_order(f.parsed.module, r);
  V expected = {
      "StmtFunctionDef @d\ndef f[T](a: int = 1, *, k=2) -> r:\n    g(x, y=z)",
      "Decorator @d",
      "ExprName d",
      "Identifier f",
      "TypeParams [T]",
      "TypeParamTypeVar T",
      "Identifier T",
      "Parameters (a: int = 1, *, k=2)",
      "ParameterWithDefault a: int = 1",
      "Parameter a: int",
      "Identifier a",
      "ExprName int",
      "ExprNumberLiteral 1",
      "ParameterWithDefault k=2",
      "Parameter k",
      "Identifier k",
      "ExprNumberLiteral 2",
      "ExprName r",
      "StmtExpr g(x, y=z)",
      "ExprCall g(x, y=z)",
      "ExprName g",
      "Arguments (x, y=z)",
      "ExprName x",
      "Keyword y=z",
      "Identifier y",
      "ExprName z",
  };
  EXPECT_EQ(r.entered, expected);
  EXPECT_EQ(r.entered.size(), r.left.size());
}

// Skip hides only the descendants: neither `a` nor the identifier `b` is entered. The skipped node
// must still get its leave, or a visitor that pushes in enter and pops in leave, as RangeChecker
// does, would lose its balance. The conditional also shows textual order, `c`, `t`, `e`, where
// recurse gives the test first.
TEST(SourceOrderTest, SkippedNodesStillGetLeave) {
  Fixture f("x = a.b + (c if t else e)\n");
  Recorder r(f.text);
  r.skip = NodeKind::ExprAttribute;
  walk_source_order(f.parsed.module, r);
  V expected = {"StmtAssign x = a.b + (c if t else e)",
                "ExprName x",
                "ExprBinOp a.b + (c if t else e)",
                "ExprAttribute a.b",
                "ExprIf c if t else e",
                "ExprName c",
                "ExprName t",
                "ExprName e"};
  EXPECT_EQ(r.entered, expected);
  EXPECT_EQ(r.left.size(), r.entered.size());
}

// Implicit concatenation makes one ExprFString over all parts, with the plain `'b'` as a
// StringLiteral part beside the FString. The format spec has no node of its own: its elements
// follow `x` directly under the interpolation, and the conversion `!r` adds no node.
TEST(SourceOrderTest, StringsGoThroughPartsAndElements) {
  Fixture f("f'a{x!r:>{w}}' 'b'\n");
  Recorder r(f.text);
  walk_source_order(f.parsed.module, r);
  V expected = {"StmtExpr f'a{x!r:>{w}}' 'b'",
                "ExprFString f'a{x!r:>{w}}' 'b'",
                "FString f'a{x!r:>{w}}'",
                "InterpolatedStringLiteralElement a",
                "InterpolatedElement {x!r:>{w}}",
                "ExprName x",
                "InterpolatedStringLiteralElement >",
                "InterpolatedElement {w}",
                "ExprName w",
                "StringLiteral 'b'"};
  EXPECT_EQ(r.entered, expected);
}

// The override of visit_expr does not walk further, so only the outermost expressions are
// recorded. All defaults come first, `1` and `2`, then the annotations in parameter order.
TEST(PlainVisitorTest, ParametersGiveDefaultsBeforeAnnotations) {
  Fixture f("def f(a: A = 1, *b: B, c: C = 2, **d: D): pass\n");
  struct V2 : Visitor {
    const std::string &text;
    std::vector<std::string> seen;
    explicit V2(const std::string &t) : text(t) {}
    void visit_expr(const Expr &e) override { seen.push_back(src_of(text, e.range())); }
  } v(f.text);
  v.visit_body(f.parsed.module.body);
  EXPECT_EQ(v.seen, (V{"1", "2", "A", "B", "C", "D"}));
}

TEST(RangeTest, NodeRangesFollowTheirTokens) {
  struct Case {
    const char *code;
    NodeKind kind;
    int nth; // which node of that kind, in source order
    const char *expected;
  };
  // Parentheses count only when they belong to the node: `((a))` is a name covering `a` inside a
  // statement covering everything, a parenthesized tuple includes them, and a generator that is a
  // call's sole argument leaves them to the Arguments node. Spacing inside a node is kept, as in
  // `a.b as  c`.
  const Case cases[] = {
      {"@a\n@b\ndef f(): pass\n", NodeKind::StmtFunctionDef, 0, "@a\n@b\ndef f(): pass"},
      {"@a.b(1)\nclass C: pass\n", NodeKind::Decorator, 0, "@a.b(1)"},
      {"async def f():\n    async for x in y: pass\n", NodeKind::StmtFor, 0,
       "async for x in y: pass"},
      {"lazy import a.b as c\n", NodeKind::StmtImport, 0, "lazy import a.b as c"},
      {"type X[T] = list[T]\n", NodeKind::StmtTypeAlias, 0, "type X[T] = list[T]"},
      {"def f( a, b ) -> int: pass\n", NodeKind::Parameters, 0, "( a, b )"},
      {"lambda  a, *b : 0\n", NodeKind::Parameters, 0, "a, *b"},
      {"def f(*args: int): pass\n", NodeKind::Parameter, 0, "args: int"},
      {"def f(a: int = 3): pass\n", NodeKind::ParameterWithDefault, 0, "a: int = 3"},
      {"f (x)\n", NodeKind::Arguments, 0, "(x)"},
      {"class C(B): pass\n", NodeKind::Arguments, 0, "(B)"},
      {"f(k = v, **kw)\n", NodeKind::Keyword, 0, "k = v"},
      {"f(k = v, **kw)\n", NodeKind::Keyword, 1, "**kw"},
      {"def f[T, *Ts, **P](): pass\n", NodeKind::TypeParams, 0, "[T, *Ts, **P]"},
      {"def f[T, *Ts, **P](): pass\n", NodeKind::TypeParamTypeVarTuple, 0, "*Ts"},
      {"import a.b as  c, d\n", NodeKind::Alias, 0, "a.b as  c"},
      {"try:\n    pass\nexcept E as e:\n    x\n", NodeKind::ExceptHandler, 0,
       "except E as e:\n    x"},
      {"if a:\n    b\nelif c:\n    d\n", NodeKind::ElifElseClause, 0, "elif c:\n    d"},
      {"match x:\n    case 1:\n        y\n", NodeKind::MatchCase, 0, "case 1:\n        y"},
      {"[x for x in y if z]\n", NodeKind::Comprehension, 0, "for x in y if z"},
      {"((a))\n", NodeKind::ExprName, 0, "a"},
      {"((a))\n", NodeKind::StmtExpr, 0, "((a))"},
      {"(a, b)\n", NodeKind::ExprTuple, 0, "(a, b)"},
      {"a, b,\n", NodeKind::ExprTuple, 0, "a, b,"},
      {"(x for x in y)\n", NodeKind::ExprGenerator, 0, "(x for x in y)"},
      {"f(x for x in y)\n", NodeKind::ExprGenerator, 0, "x for x in y"},
      {"(a).b\n", NodeKind::ExprAttribute, 0, "(a).b"},
      {"(a) + b\n", NodeKind::ExprBinOp, 0, "(a) + b"},
      {"f(*a)\n", NodeKind::ExprStarred, 0, "*a"},
      {"x = yield  a\n", NodeKind::ExprYield, 0, "yield  a"},
      {"r'x' 'y'\n", NodeKind::StringLiteral, 0, "r'x'"},
      {"f'{x:>4}'\n", NodeKind::InterpolatedElement, 0, "{x:>4}"},
      {"match x:\n    case a, b: pass\n", NodeKind::PatternMatchSequence, 0, "a, b"},
      {"match x:\n    case [a] as b: pass\n", NodeKind::PatternMatchAs, 0, "[a] as b"},
      {"match x:\n    case [*r]: pass\n", NodeKind::PatternMatchStar, 0, "*r"},
      {"match x:\n    case C(a=1): pass\n", NodeKind::PatternArguments, 0, "(a=1)"},
      {"match x:\n    case {'k': v}: pass\n", NodeKind::PatternMatchMapping, 0, "{'k': v}"},
  };
  for (const Case &c : cases) {
    std::string text = c.code;
    Parsed p = parse_module(text);
    EXPECT_TRUE(p.syntax_errors.empty()) << c.code << testing::errors_of(p);
    struct Finder : SourceOrderVisitor {
      NodeKind kind;
      int nth;
      std::optional<TextRange> found;
      TraversalSignal enter(NodeRef n) override {
        // `nth` counts down only on nodes of the wanted kind, because `&&` short-circuits. With
        // `nth` 1 on `f(k = v, **kw)`, the first keyword lowers it to 0 and the second, `**kw`, is
        // taken. It then goes negative, so later nodes cannot replace the match.
        if (n.kind() == kind && nth-- == 0) found = n.range();
        return TraversalSignal::Traverse;
      }
    } finder;
    // `kind` and `nth` have no initial values, so both must be set before the walk.
    finder.kind = c.kind;
    finder.nth = c.nth;
    walk_source_order(p.module, finder);
    // This must be an ASSERT, since `found` is dereferenced next; a miss ends the whole test,
    // including the remaining rows.
    ASSERT_TRUE(finder.found) << c.code;
    EXPECT_EQ(src_of(text, *finder.found), c.expected) << c.code;
  }
}

TEST(RangeTest, StringAnnotationArithmeticMatchesTheParts) {
  std::string text = "x: 'List[int]' = r'''a''' + \"b\"\n";
  Parsed p = parse_module(text);
  auto &ann = p.module.body[0].as<StmtAnnAssign>();
  const StringLiteral &part = ann.annotation.as<ExprStringLiteral>().value[0];
  // The annotation literal spans 3 to 14. With no prefix and one quote character the content
  // starts at 4 and ends at 13, exactly `List[int]`. The sum counts one character for a prefix, so
  // it holds for prefixes of a single letter.
  TextSize content_start =
      part.range.start + (part.flags.has_prefix() ? 1 : 0) + part.flags.quote_len();
  TextSize content_end = part.range.end - part.flags.closer_len();
  EXPECT_EQ(src_of(text, TextRange{content_start, content_end}), "List[int]");
  const auto &raw = ann.value.as<ExprBinOp>().left.as<ExprStringLiteral>().value[0];
  // The opener counts the prefix as well as the quotes, `r'''` being 4, while the closer is the
  // three quotes alone.
  EXPECT_EQ(raw.flags.opener_len(), 4u);
  EXPECT_EQ(raw.flags.closer_len(), 3u);
  EXPECT_TRUE(raw.flags.is_raw());
}

TEST(NodeOpsTest, CloneEqualityAndHashIgnoreNodeIndexButNotRanges) {
  Fixture f("def a_very_long_function_name_beyond_inline(x):\n    return x + 1\n");
  Arena arena;
  ModModule copy = clone(f.parsed.module, arena);
  EXPECT_TRUE(copy == f.parsed.module);
  // The index is set on the copy only, so the trees now differ in nothing else; they must still
  // compare equal and, being equal, hash alike.
  copy.body[0].set_node_index(NodeIndex{7});
  EXPECT_TRUE(copy == f.parsed.module);
  EXPECT_EQ(hash_value(copy), hash_value(f.parsed.module));
  // Both sources have the same length and layout, so their ranges agree and only the value of the
  // number can make the trees unequal.
  Fixture other("def a_very_long_function_name_beyond_inline(x):\n    return x + 2\n");
  EXPECT_FALSE(other.parsed.module == f.parsed.module);
  // Long names in every kind of node are released with their tree (the leak checker of
  // sanitizer builds watches this).
  Fixture names(
      "from a_module_name_longer_than_inline.sub import a_name_longer_than_the_inline_one as "
      "another_name_longer_than_inline\nimport a_module_name_longer_than_inline\n"
      "global a_global_name_longer_than_inline\n"
      "def a_function_name_longer_than_inline(a_parameter_longer_than_inline, "
      "*an_args_name_longer_than_inline, a_keyword_name_longer_than_inline=1, "
      "**a_kwargs_name_longer_than_inline): pass\n"
      "class A_class_name_longer_than_inline[A_type_param_longer_than_inline]: pass\n"
      "x.an_attribute_longer_than_inline(a_keyword_longer_than_inline=1)\n"
      "try:\n    pass\nexcept E as an_exception_name_longer_than_inline:\n    pass\n"
      "match x:\n    case [a_capture_longer_than_inline, *a_star_longer_than_inline] as "
      "an_as_name_longer_than_inline: pass\n"
      "    case {**a_rest_longer_than_inline}: pass\n"
      "    case C(an_attr_longer_than_inline=1): pass\n"
      "(a_walrus_target_longer_than_inline := 1)\n");
  Arena names_copy_arena;
  ModModule names_copy = clone(names.parsed.module, names_copy_arena);
  EXPECT_TRUE(names_copy == names.parsed.module);
  // The clone outlives the tree it came from.
  Arena keep;
  // `kept` and its arena sit outside the block so that the parsed tree is destroyed before the
  // clone is read. The name is long on purpose: had the clone shared its storage with the
  // original, the checks below would read freed memory.
  Stmt kept;
  {
    Parsed p = parse_module("some_name_that_is_longer_than_inline_capacity = 1\n");
    kept = clone(p.module.body[0], keep);
  }
  EXPECT_EQ(kept.as<StmtAssign>().targets[0].as<ExprName>().id.view(),
            "some_name_that_is_longer_than_inline_capacity");
  EXPECT_NE(debug_string(kept).find("some_name_that_is_longer_than_inline_capacity"),
            std::string::npos);
}

TEST(NodeOpsTest, SyntheticNodes) {
  Arena arena;
  // The range is stored as given and not derived from the text: it spans 6 bytes although the
  // value has 4. It is set on the string's part as well, and a synthetic node starts without a
  // node index.
  Expr s = make_string_literal(arena, "text", TextRange{3, 9});
  EXPECT_EQ(s.as<ExprStringLiteral>().to_str(), "text");
  EXPECT_EQ(s.as<ExprStringLiteral>().value[0].range, (TextRange{3, 9}));
  EXPECT_TRUE(s.node_index().is_none());
  EXPECT_TRUE(make_none_literal(arena, {}).is<ExprNoneLiteral>());
  EXPECT_TRUE(make_boolean_literal(arena, true, {}).as<ExprBooleanLiteral>().value);
  EXPECT_EQ(make_int_literal(arena, 3, {}).as<ExprNumberLiteral>().value.int_value, 3u);
}

} // namespace
} // namespace torvane::py
