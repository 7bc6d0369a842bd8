/*
 * Parses short Python sources, runs `build` on them and compares a text rendering of the symbols
 * with the expected list, so order, kind and parent are checked together. Each run starts with an
 * empty vector, so parent 1 means the first symbol of that source.
 */
#include "lib/export/symbols.h"

#include "python_model/ast.h"

#include <gtest/gtest.h>

namespace torvane {
namespace {

// "name:Kind:parent" for each symbol.
std::vector<std::string> index(const std::string &text) {
  py::Parsed parsed = Ast::parse(text, py::SourceType::Python);
  std::vector<FlatSymbol> out;
  symbols::build(parsed.module.body, symbols::Context{}, out);
  std::vector<std::string> rendered;
  for (const FlatSymbol &s : out) {
    // The name is cut out of the source through its range, so a wrong range shows as a wrong name.
    rendered.push_back(fmt::format("{}:{}:{}",
                                   text.substr(s.name_range.start, s.name_range.length()),
                                   symbol_kind_name(s.kind), s.parent));
  }
  return rendered;
}

// `y` has the class (1) as parent, not `m`, whose value is 4.
TEST(SymbolIndex, ClassMembers) {
  EXPECT_EQ(index("class A:\n    x = 1\n    MAX = 3\n    def m(self):\n        self.y = 0\n"),
            (std::vector<std::string>{"A:Class:0", "x:Attribute:1", "MAX:Constant:1", "m:Method:1",
                                      "y:Attribute:1"}));
}

TEST(SymbolIndex, FunctionBodies) {
  EXPECT_EQ(index("def f():\n    z = 1\n    def g(): pass\n    class K: pass\n"),
            (std::vector<std::string>{"f:Function:0", "g:Function:1", "K:Class:1"}));
}

// `x.q` is left out because `s` is static, and `b.t` because `b` is not the first parameter.
TEST(SymbolIndex, StaticMethodsAndNew) {
  EXPECT_EQ(index("class C:\n"
                  "    @staticmethod\n    def s(x):\n        x.q = 1\n"
                  "    @staticmethod\n    def __new__(cls):\n        cls.k = 1\n"
                  "    def p(a, /, b):\n        a.r = 1\n        b.t = 1\n"),
            (std::vector<std::string>{"C:Class:0", "s:Method:1", "__new__:Method:1",
                                      "k:Attribute:1", "p:Method:1", "r:Attribute:1"}));
}

// `X` is expected twice, once per arm; `os` and `w` give no symbol.
TEST(SymbolIndex, TargetsAndBranches) {
  EXPECT_EQ(
      index("a, (b, *c) = v\nfor i in r: pass\n"
            "if sys.version_info >= (3, 12):\n    X = 1\nelse:\n    X = 2\n"
            "type Alias = int\nimport os\nwith f() as w: pass\n"),
      (std::vector<std::string>{"a:Variable:0", "b:Variable:0", "c:Variable:0", "i:Variable:0",
                                "X:Constant:0", "X:Constant:0", "Alias:TypeAlias:0"}));
}

} // namespace
} // namespace torvane
