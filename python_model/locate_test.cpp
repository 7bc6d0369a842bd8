/*
 * Parses short Python sources and checks which syntax nodes lie at a byte offset, and which node
 * encloses a given range. A helper keeps each source beside its parse result, finds offsets by
 * searching for a piece of the text, and renders the located nodes as strings, so that
 * expectations can be read against the source.
 */
#include "python_model/ast.h"

#include <gtest/gtest.h>

namespace torvane {
namespace {

// Members are initialized in declaration order, so `text` must stay declared before `parsed`,
// whose initializer reads it.
struct Mod {
  explicit Mod(std::string t)
      : text(std::move(t)), parsed(Ast::parse(text, py::SourceType::Python)) {}
  std::string text;
  py::Parsed parsed;
  // Finds the first occurrence, so the needle must occur and be distinctive enough; `extra` then
  // moves the offset on from its start.
  uint32_t at(std::string_view needle, size_t extra = 0) const {
    return static_cast<uint32_t>(text.find(needle) + extra);
  }
  // "Kind:text" of each node of the chain, innermost first.
  std::vector<std::string> chain(uint32_t offset) const {
    std::vector<std::string> out;
    for (py::NodeRef n : Ast::locate_node(parsed.module, offset)) {
      // Kind and text are both needed: an Identifier and the Parameter around it can cover the
      // same text.
      out.push_back(std::string(py::node_kind_name(n.kind())) + ":" +
                    text.substr(n.range().start, n.range().end - n.range().start));
    }
    return out;
  }
};

using Chain = std::vector<std::string>;

TEST(Locate, AttributesCallsAndStrings) {
  Mod m("x = a.b\n\nf(x)\n'a''b'\n");
  EXPECT_EQ(m.chain(m.at("b")), (Chain{"Identifier:b", "ExprAttribute:a.b", "StmtAssign:x = a.b"}));
  // Offset 5 is the dot, just past `a` at 4 to 5, and still finds `a`: a node also covers the
  // offset at its end.
  EXPECT_EQ(m.chain(m.at("a.b", 1)),
            (Chain{"ExprName:a", "ExprAttribute:a.b", "StmtAssign:x = a.b"}));
  EXPECT_EQ(m.chain(m.at("f(", 1)), (Chain{"ExprName:f", "ExprCall:f(x)", "StmtExpr:f(x)"}));
  // Offset 17 is both the end of 'a' and the start of 'b'; the earlier part wins.
  EXPECT_EQ(m.chain(m.at("'a''b'", 3)),
            (Chain{"StringLiteral:'a'", "ExprStringLiteral:'a''b'", "StmtExpr:'a''b'"}));
  EXPECT_EQ(m.chain(m.at("x = a.b", 7)),
            (Chain{"Identifier:b", "ExprAttribute:a.b", "StmtAssign:x = a.b"}));
  // Offset 8 is the blank line, after the end of the first statement at 7 and before the next one
  // at 9.
  EXPECT_TRUE(m.chain(m.at("\n\n", 1)).empty());
  EXPECT_TRUE(Mod("").chain(0).empty());
}

TEST(Locate, DefinitionsAndParameters) {
  Mod m("def func(param=1):\n    pass\n");
  EXPECT_EQ(m.chain(m.at("unc")),
            (Chain{"Identifier:func", "StmtFunctionDef:def func(param=1):\n    pass"}));
  auto params = m.chain(m.at("aram"));
  // The size is asserted before indexing; the fifth, outermost node is counted but its text is not
  // compared.
  ASSERT_EQ(params.size(), 5u);
  EXPECT_EQ(params[0], "Identifier:param");
  EXPECT_EQ(params[1], "Parameter:param");
  EXPECT_EQ(params[2], "ParameterWithDefault:param=1");
  EXPECT_EQ(params[3], "Parameters:(param=1)");
}

TEST(Locate, ParentNode) {
  Mod m("h(g(y))\ndef f():\n    f()\nf()\n");
  auto g = py::TextRange{m.at("g(y)"), m.at("g(y)") + 4};
  auto parent = Ast::parent_node(m.parsed.module, g);
  ASSERT_TRUE(parent.has_value());
  // The parent of an argument is the argument list, not the call itself.
  EXPECT_EQ(parent->kind(), py::NodeKind::Arguments);
  uint32_t inner = m.at("    f()", 4);
  auto in_def = Ast::parent_node(m.parsed.module, py::TextRange{inner, inner + 3});
  ASSERT_TRUE(in_def.has_value());
  // The expression statement around the inner call has the same range as the call, so the answer
  // is the next wider node.
  EXPECT_EQ(in_def->kind(), py::NodeKind::StmtFunctionDef);
  // Searches from the end, because the first "f()" is the one in "def f()".
  uint32_t top = static_cast<uint32_t>(m.text.rfind("f()"));
  // At top level only the statement of equal range surrounds the call, and the module itself is
  // not reported as a parent.
  EXPECT_EQ(Ast::parent_node(m.parsed.module, py::TextRange{top, top + 3}), std::nullopt);
  EXPECT_EQ(Ast::parent_node(m.parsed.module, m.parsed.module.body[0].range()), std::nullopt);
}

} // namespace
} // namespace torvane

namespace torvane {
namespace {

// The innermost node at a point of each construct whose names and parts the walk enters.
TEST(Locate, InnermostNodeOfEachConstruct) {
  struct Case {
    std::string source;
    std::string needle;
    size_t extra;
    std::string innermost;
  };
  // Most needles point inside a name, away from its borders. "p\n" includes the newline because a
  // bare "p" would first match in "import". The target of `with` is an expression and gives
  // ExprName, while the name after `except ... as` gives Identifier.
  const std::vector<Case> cases = {
      {"import os.path as p\n", "p\n", 0, "Identifier:p"},
      {"from pkg.mod import n as m\n", "kg", 0, "Identifier:pkg.mod"},
      {"def f():\n    global gv\n", "gv", 0, "Identifier:gv"},
      {"f(key=1)\n", "key", 1, "Identifier:key"},
      {"try:\n    pass\nexcept E as err:\n    pass\n", "err", 1, "Identifier:err"},
      {"match v:\n    case [*rest]:\n        pass\n", "rest", 1, "Identifier:rest"},
      {"match v:\n    case {**others}:\n        pass\n", "others", 1, "Identifier:others"},
      {"match v:\n    case C(attr=1):\n        pass\n", "attr", 1, "Identifier:attr"},
      {"match v:\n    case 1 as one:\n        pass\n", "one", 1, "Identifier:one"},
      {"def g[TP](): pass\n", "TP", 1, "Identifier:TP"},
      {"@deco\ndef f(): pass\n", "eco", 0, "ExprName:deco"},
      {"with open(p) as fh:\n    pass\n", "fh", 1, "ExprName:fh"},
      {"f'{x:>{width}}'\n", "idth", 0, "ExprName:width"},
      {"[y for y in ys if y]\n", "ys", 1, "ExprName:ys"},
  };
  for (const Case &c : cases) {
    Mod m(c.source);
    auto chain = m.chain(m.at(c.needle, c.extra));
    // Stops the test before front() is called on an empty chain.
    ASSERT_FALSE(chain.empty()) << c.source;
    EXPECT_EQ(chain.front(), c.innermost) << c.source;
  }
}

} // namespace
} // namespace torvane
