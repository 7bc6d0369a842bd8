// Statement forms whose outcome depends on the module being bound, which the golden fixtures
// (all bound as ordinary modules) cannot show.

#include "lib/binding/bindings.h"
#include "lib/binding/dump.h"
#include "lib/binding/testing/test_lookup.h"

#include <gtest/gtest.h>

namespace torvane::binding {
namespace {

// The dump line of the first key whose display starts with `key`.
std::string dump_line(const Bindings &b, std::string_view key) {
  std::string dump = dump_bindings(b);
  size_t at = dump.find(key);
  if (at == std::string::npos) return "";
  size_t start = dump.rfind('\n', at) + 1;
  return dump.substr(start, dump.find('\n', at) - start);
}

TEST(TypeshedAliases, StubAliasesAreImportsOfTheRealClass) {
  struct Case {
    const char *module;
    const char *source;
    const char *expect; // a substring of the name's definition line
  } cases[] = {
      {"typing", "List = _Alias()\n", "= Import(builtins, list,"},
      {"typing", "DefaultDict = _Alias()\n", "= Import(collections, defaultdict,"},
      {"typing_extensions", "Deque = _Alias()\n", "= Import(collections, deque,"},
      // Any other module, another name, or a call with arguments is an ordinary assignment.
      {"main", "List = _Alias()\n", "= NameAssign"},
      {"typing", "Tuple = _Alias()\n", "= NameAssign"},
      {"typing", "List = _Alias(1)\n", "= NameAssign"},
  };
  static const testing::TestLookup lookup;
  for (const Case &c : cases) {
    testing::BindOptions o;
    o.module_name = c.module;
    o.path = std::string(c.module) + ".pyi";
    auto b = testing::bind_text(c.source, lookup, o);
    EXPECT_EQ(keys_lacking_bindings(*b), std::vector<std::string>{});
    EXPECT_NE(dump_line(*b, "Key::Definition(").find(c.expect), std::string::npos)
        << c.module << ": " << c.source << dump_bindings(*b);
  }
}

// A definition inside a loop leaves the name's loop default where it was: the head of a loop
// nested in it starts from the value before the outermost loop, not from the outer body's
// redefinition. A definition outside every loop moves the default along.
TEST(LoopHeads, TheirPriorValueIsTheLastDefinitionOutsideEveryLoop) {
  struct Case {
    const char *source;
    const char *head; // the loop head's key
    const char *prior;
  } cases[] = {
      {"x = 0\nx = 1\nfor a in range(3):\n    x = x + 1\n",
       "Key::Phi(x 3:1-4:14) =", "LoopPhi(Key::Definition(x 2:1-2),"},
      {"x = 0\nfor a in range(3):\n    x = 1\n    for b in range(3):\n        x = x + 1\n",
       "Key::Phi(x 4:5-5:18) =", "LoopPhi(Key::Definition(x 1:1-2),"},
      {"def f(n):\n    x = 0\n    while n:\n        x = 1\n        while n:\n            x = 2\n"
       "    return x\n",
       "Key::Phi(x 5:9-6:18) =", "LoopPhi(Key::Definition(x 2:5-6),"},
  };
  static const testing::TestLookup lookup;
  for (const Case &c : cases) {
    auto b = testing::bind_text(c.source, lookup);
    std::string line = dump_line(*b, c.head);
    EXPECT_NE(line.find(c.prior), std::string::npos) << c.source << dump_bindings(*b);
  }
}

// A loop head joins every value its back edges bring, however many: each `continue` after
// its own assignment brings one more.
TEST(LoopHeads, JoinEveryValueOfTheBackEdges) {
  constexpr int kEdges = 12;
  std::string text = "x = 0\nfor a in range(20):\n";
  for (int k = 1; k <= kEdges; ++k)
    text += fmt::format("    if a == {}:\n        x = {}\n        continue\n", k, k);
  static const testing::TestLookup lookup;
  auto b = testing::bind_text(text, lookup);
  std::string line = dump_line(*b, "Key::Phi(x 2:1-");
  ASSERT_NE(line.find("LoopPhi("), std::string::npos) << dump_bindings(*b);
  for (int k = 1; k <= kEdges; ++k) {
    // The assignment of the k-th branch: the second of its three lines, after two before them.
    std::string definition = fmt::format("Key::Definition(x {}:9-10)", 1 + 3 * k);
    EXPECT_NE(line.find(definition), std::string::npos) << definition << "\n" << line;
  }
}

} // namespace
} // namespace torvane::binding

namespace torvane::binding {
namespace {

// Loader calls bind what the loaded module offers: every exported name for the one-argument
// form, an implicit `Any` where the module is missing.
TEST(SpecialImports, DependOnTheLoadedModule) {
  testing::TestLookup lookup;
  lookup.add_module("a.b.thrift", {"Svc", "Err"});
  lookup.add_missing("gone.thrift");
  auto b = testing::bind_text(
      "import_thrift('a/b.thrift')\nimportThrift('gone.thrift', 'g')\n"
      "import_python('gone.thrift', ['X'])\nimport_thrift('gone.thrift')\nprint(Svc, Err, g, X)\n",
      lookup, testing::BindOptions{});
  EXPECT_EQ(keys_lacking_bindings(*b), std::vector<std::string>{});
  EXPECT_NE(dump_line(*b, "Key::Import(Svc 1:1-14)").find("= Import(a.b.thrift, Svc"),
            std::string::npos)
      << dump_bindings(*b);
  EXPECT_NE(dump_line(*b, "Key::Definition(importThrift").find("= Any(Implicit)"),
            std::string::npos);
  EXPECT_NE(dump_line(*b, "Key::Definition('X'").find("= Any(Implicit)"), std::string::npos);
}

// Which fixture a test sees: its own class's first, then the module's; never another class's.
TEST(PytestFixtures, VisibleDefinitions) {
  static const testing::TestLookup lookup;
  std::string text = "import pytest\n"
                     "@pytest.fixture\ndef a(): ...\n"
                     "@pytest.fixture\ndef a(): ...\n"
                     "class C:\n    @pytest.fixture\n    def a(self): ...\n"
                     "class D:\n    def test(self, a): ...\n";
  auto b = testing::bind_text(text, lookup, testing::BindOptions{});
  const auto &info = b->pytest_binding_info();
  ASSERT_TRUE(info.has_value());
  const py::ModModule &m = b->ast();
  const auto &first = m.body[1].as<py::StmtFunctionDef>();
  const auto &second = m.body[2].as<py::StmtFunctionDef>();
  const auto &in_c = m.body[3].as<py::StmtClassDef>().body[0].as<py::StmtFunctionDef>();
  Idx<KeyClass> c = Idx<KeyClass>::new_(1);
  Idx<KeyClass> d = Idx<KeyClass>::new_(2);
  EXPECT_FALSE(info->is_fixture_definition(first, {}));
  EXPECT_TRUE(info->is_fixture_definition(second, {}));
  EXPECT_TRUE(info->is_fixture_definition(in_c, c));
  EXPECT_FALSE(info->is_fixture_definition(in_c, {}));
  EXPECT_EQ(info->visible_fixture_class_key("a", c), std::optional<OptIdx<KeyClass>>(c));
  EXPECT_EQ(info->visible_fixture_class_key("a", d),
            std::optional<OptIdx<KeyClass>>(OptIdx<KeyClass>()));
  EXPECT_EQ(info->visible_fixture_class_key("b", c), std::nullopt);

  // Only `mark` imported: nothing is recorded.
  auto marks = testing::bind_text("from pytest import mark\n", lookup, testing::BindOptions{});
  EXPECT_FALSE(marks->pytest_binding_info().has_value());
}

// "name@where" per recorded fixture, in the order the names were first met: "m" for a
// module-level definition, "cN" for definitions in N classes; "none" without pytest facts.
std::string recorded_fixtures(const Bindings &b) {
  const std::optional<PytestBindingInfo> &info = b.pytest_binding_info();
  if (!info) return "none";
  std::string out;
  for (const auto &e : info->fixtures) {
    if (!out.empty()) out += " ";
    out += e.key + "@";
    if (e.value.module_definition) out += "m";
    if (!e.value.class_definitions.empty())
      out += "c" + std::to_string(e.value.class_definitions.size());
  }
  return out;
}

TEST(PytestFixtures, DecoratorsAreRecognisedByTheirImportedNames) {
  static const testing::TestLookup lookup;
  struct Case {
    const char *source;
    const char *expected;
  } cases[] = {
      // Only the name pytest was imported under counts.
      {"import pytest as pt\n@pt.fixture\ndef a(): ...\n@pytest.fixture\ndef b(): ...\n", "a@m"},
      // A call of the decorator, however deep, is the decorator.
      {"from pytest import fixture as fx\n@fx\ndef a(): ...\n@fx(autouse=True)\ndef b(): ...\n"
       "@fx()()\ndef c(): ...\n",
       "a@m b@m c@m"},
      {"from pytest.fixtures import fixture\n@fixture\ndef a(): ...\n", "a@m"},
      {"from _pytest.fixtures import fixture\n@fixture\ndef a(): ...\n", "none"},
      {"from .pytest import fixture\n@fixture\ndef a(): ...\n", "none"},
      // `mark` alone gives no pytest facts, so nothing is recorded.
      {"from pytest import mark\n@mark.fixture\ndef a(): ...\n", "none"},
      // Imports inside bodies are not read.
      {"def f():\n    import pytest\n@pytest.fixture\ndef a(): ...\n", "none"},
      {"import pytest\nclass C:\n    @pytest.fixture\n    def db(self): ...\n"
       "@pytest.fixture\ndef db(): ...\ndef plain(): ...\n",
       "db@mc1"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(recorded_fixtures(*testing::bind_text(c.source, lookup, testing::BindOptions{})),
              c.expected)
        << c.source;
}

TEST(PytestFixtures, AliasesKeepImportOrder) {
  static const testing::TestLookup lookup;
  auto b = testing::bind_text(
      "import os, pytest\nimport pytest as pt\nfrom pytest import fixture, mark as m\n"
      "from pytest.x import fixture as f2, mark\n",
      lookup, testing::BindOptions{});
  ASSERT_TRUE(b->pytest_binding_info());
  const PytestAliases &a = b->pytest_binding_info()->aliases;
  EXPECT_EQ(a.pytest_aliases, (std::vector<std::string>{"pytest", "pt"}));
  EXPECT_EQ(a.fixture_aliases, (std::vector<std::string>{"fixture", "f2"}));
  // `mark` only counts when imported from pytest itself.
  EXPECT_EQ(a.mark_aliases, (std::vector<std::string>{"m"}));
}

} // namespace
} // namespace torvane::binding
