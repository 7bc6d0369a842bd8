// The names a loop can change, and the loop head's placeholders that follow from them.

#include "lib/binding/bindings.h"
#include "lib/binding/dump.h"
#include "lib/binding/loop_names.h"
#include "lib/binding/testing/test_lookup.h"
#include "python_parser/parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace torvane::binding {
namespace {

// The names a loop's own scope deletes: `del` targets and handler names, also in loops inside
// it, but not in functions or classes defined in it.
TEST(LoopNames, DeletionsOfTheLoopsOwnScope) {
  struct Case {
    const char *source;
    std::vector<const char *> deleted;
    std::vector<const char *> kept;
  } cases[] = {
      {"while x:\n    del a, (b, [c]), d.e, f[0]\n", {"a", "b", "c"}, {"d", "e", "f", "x"}},
      {"while x:\n    try:\n        pass\n    except E as a:\n        pass\n", {"a"}, {"E"}},
      {"for a in b:\n    while c:\n        del d\n", {"d"}, {"a", "b", "c"}},
      {"while x:\n    def f():\n        del a\n    class C:\n        del b\n", {}, {"a", "b"}},
      {"while x:\n    def f():\n        while y:\n            del a\n", {}, {"a"}},
  };
  for (const Case &c : cases) {
    for (const char *n : {"a", "b", "c", "d", "e", "f", "x", "E"}) (void)py::Name(n);
    py::Parsed parsed = py::parse_module(c.source);
    ASSERT_FALSE(parsed.has_syntax_errors()) << c.source;
    LoopNameCache cache;
    const LoopNames &names = cache.of(py::NodeRef(parsed.module.body[0]));
    for (const char *n : c.deleted)
      EXPECT_TRUE(names.deleted.contains(py::Name(n))) << c.source << n;
    for (const char *n : c.kept) EXPECT_FALSE(names.deleted.contains(py::Name(n))) << c.source << n;
  }
}

// Every form of the first statement (a loop) that gives a name, and names it leaves alone.
TEST(LoopNames, EveryFormThatGivesANameIsSeen) {
  struct Case {
    const char *source;
    std::vector<const char *> changed;
    std::vector<const char *> untouched;
  } cases[] = {
      {"while a:\n    b = 1\n", {"a", "b"}, {"c"}},
      {"while c:\n    a += 1\n    print(b := 2)\n", {"a", "b"}, {"d"}},
      {"for a in c:\n    for b in d:\n        pass\n", {"a", "b", "c", "d"}, {"e"}},
      {"while x:\n    with f() as (a, b):\n        pass\n", {"a", "b"}, {"c"}},
      {"while x:\n    try:\n        pass\n    except E as a:\n        pass\n", {"a", "E"}, {"b"}},
      {"while x:\n    del a, b[0]\n", {"a", "b"}, {"c"}},
      {"while x:\n    import a.b.c\n    import d as e\n", {"a", "b", "c", "e"}, {"f"}},
      {"while x:\n    from .m.n import a as b\n", {"m", "n", "b"}, {"c"}},
      {"while x:\n    def a(p): return q\n    class b: r = 1\n", {"a", "b", "p", "q", "r"}, {"c"}},
      {"while x:\n    def f():\n        global a\n        nonlocal b\n", {"a", "b"}, {"c"}},
      {"while x:\n    match y:\n        case [a, *b]: pass\n        case {**c}: pass\n"
       "        case P(d=e) as f: pass\n",
       {"a", "b", "c", "e", "f"},
       {"g"}},
      {"while x:\n    type a = b\n", {"a", "b"}, {"c"}},
      {"while x:\n    y = [a for b in c if (d := b)]\n", {"a", "b", "c", "d"}, {"e"}},
      {"while x:\n    a.b = 1\n", {"a"}, {"c"}},
      // A star import may bind anything.
      {"while x:\n    from m import *\n", {"a", "anything"}, {}},
      {"while x:\n    while y:\n        from m import *\n", {"a"}, {}},
      // A `break`, in the loop or in one inside it, changes no name by itself.
      {"while a:\n    break\n", {"a"}, {"b", "anything"}},
      {"for a in b:\n    while c:\n        if d: break\n", {"a", "b", "c", "d"}, {"e", "anything"}},
  };
  for (const Case &c : cases) {
    // Every name the cases ask about exists, as it would once the module is bound.
    for (const char *n : {"a", "b", "c", "d", "e", "f", "g", "m", "n", "anything"})
      (void)py::Name(n);
    py::Parsed parsed = py::parse_module(c.source);
    ASSERT_FALSE(parsed.has_syntax_errors()) << c.source;
    LoopNameCache cache;
    const LoopNames &names = cache.of(py::NodeRef(parsed.module.body[0]));
    for (const char *n : c.changed) EXPECT_TRUE(names.may_change(py::Name(n))) << c.source << n;
    for (const char *n : c.untouched) EXPECT_FALSE(names.may_change(py::Name(n))) << c.source << n;
  }
}

// An inner loop has its own names, found while the loop around it was scanned; the outer
// loop has the inner one's too.
TEST(LoopNames, NestedLoopsKeepTheirOwnNames) {
  py::Parsed parsed = py::parse_module("while a:\n    b = 1\n    for c in d:\n        e = 1\n");
  LoopNameCache cache;
  const py::Stmt &outer = parsed.module.body[0];
  EXPECT_TRUE(cache.of(py::NodeRef(outer)).may_change(py::Name("e")));
  const py::Stmt &inner = outer.as<py::StmtWhile>().body[1];
  const LoopNames &names = cache.of(py::NodeRef(inner));
  EXPECT_TRUE(names.may_change(py::Name("e")));
  EXPECT_TRUE(names.may_change(py::Name("c")));
  EXPECT_FALSE(names.may_change(py::Name("a")));
  EXPECT_FALSE(names.may_change(py::Name("b")));
}

// The head makes a placeholder for the names its loop can change and for names without a
// value (which it marks as set by an earlier iteration), not for every name in scope.
TEST(LoopNames, TheHeadHasPlaceholdersOnlyForWhatTheLoopChanges) {
  static const testing::TestLookup lookup;
  auto b = testing::bind_text("a = 1\nb = 2\nc: int\nd = 3\n"
                              "while a:\n    print(c)\n    d = 4\n",
                              lookup);
  std::string dump = dump_bindings(*b);
  auto has_phi = [&](const char *name) {
    return dump.find(std::string("Key::Phi(") + name + " 5:") != std::string::npos;
  };
  EXPECT_TRUE(has_phi("a")) << dump;
  EXPECT_TRUE(has_phi("c")) << dump;
  EXPECT_TRUE(has_phi("d")) << dump;
  EXPECT_FALSE(has_phi("b")) << dump;
  EXPECT_FALSE(has_phi("__name__")) << dump;
  EXPECT_EQ(keys_lacking_bindings(*b), std::vector<std::string>{});
}

// Nested loops under many names: the heads together make one placeholder per loop for the
// one name they test, however many names are in scope.
TEST(LoopNames, NestedLoopsCostTheirOwnNames) {
  static const testing::TestLookup lookup;
  std::string text;
  for (int i = 0; i < 50; ++i) text += "n" + std::to_string(i) + " = " + std::to_string(i) + "\n";
  for (int i = 0; i < 20; ++i) text += std::string(i, ' ') + "while n0 < 3:\n";
  text += std::string(20, ' ') + "pass\n";
  auto b = testing::bind_text(text, lookup);
  std::string dump = dump_bindings(*b);
  // Count the keys (a dump line each), not the mentions in other bindings.
  size_t phis = 0, of_n0 = 0;
  size_t start = 0;
  while (start < dump.size()) {
    size_t end = dump.find('\n', start);
    if (end == std::string::npos) end = dump.size();
    std::string_view line(dump.data() + start, end - start);
    size_t key = line.find("  Key::Phi(");
    if (line.starts_with("Key ") && key != std::string_view::npos &&
        line.substr(4, key - 4).find_first_not_of("0123456789 ") == std::string_view::npos) {
      ++phis;
      if (line.substr(key + 2).starts_with("Key::Phi(n0 ")) ++of_n0;
    }
    start = end + 1;
  }
  EXPECT_EQ(of_n0, 20u) << dump;
  EXPECT_EQ(phis, of_n0) << dump;
  EXPECT_EQ(keys_lacking_bindings(*b), std::vector<std::string>{});
}

} // namespace
} // namespace torvane::binding
