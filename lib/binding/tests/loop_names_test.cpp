// The names a loop can change, and the loop head's placeholders that follow from them.

#include "lib/binding/bindings.h"
#include "lib/binding/dump.h"
#include "lib/binding/loop_names.h"
#include "lib/binding/testing/test_lookup.h"
#include "python_parser/parser.h"
#include "python_parser/visitor.h"
#include "util/fs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <ostream>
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

// What a loop's scan found, as text: the names sorted, the deletions in their order.
struct Found {
  std::vector<std::string> names;
  bool all = false;
  std::vector<std::string> deleted;
  friend bool operator==(const Found &, const Found &) = default;
};

Found found_of(const LoopNames &n) {
  Found f;
  for (const py::Name &x : n.names) f.names.push_back(x.str());
  std::sort(f.names.begin(), f.names.end());
  f.all = n.all;
  for (const py::Name &x : n.deleted) f.deleted.push_back(x.str());
  return f;
}

std::ostream &operator<<(std::ostream &os, const Found &f) {
  os << "names:";
  for (const auto &n : f.names) os << ' ' << n;
  os << (f.all ? " (all)" : "") << " deleted:";
  for (const auto &n : f.deleted) os << ' ' << n;
  return os;
}

// The meaning of a loop's names stated plainly: every expression name and every identifier the
// generic source-order walk enters below the loop, each dotted part of an identifier, `*` and
// shell escapes for "every name"; the deletions of the loop's own scope in source order, an
// inner loop's handed on when it closes.
class ReferenceScan final : public py::SourceOrderVisitor {
public:
  std::vector<std::pair<TextRange, Found>> loops;

  py::TraversalSignal enter(py::NodeRef node) override {
    if (node.is<py::StmtFor>() || node.is<py::StmtWhile>()) {
      open_.push_back({node.range(), {}, depth_});
    } else if (node.is<py::StmtFunctionDef>() || node.is<py::StmtClassDef>()) {
      ++depth_;
    }
    if (open_.empty()) return py::TraversalSignal::Traverse;
    if (const auto *d = node.dyn<py::StmtDelete>()) {
      for (const py::Expr &t : d->targets) deleted_target(t);
    } else if (const auto *h = node.dyn<py::ExceptHandler>()) {
      if (h->name) deleted(h->name->id);
    } else if (const auto *n = node.dyn<py::ExprName>()) {
      add(n->id.view());
    } else if (const auto *id = node.dyn<py::Identifier>()) {
      identifier(id->view());
    } else if (node.is<py::StmtIpyEscapeCommand>() || node.is<py::ExprIpyEscapeCommand>()) {
      open_.back().found.all = true;
    }
    return py::TraversalSignal::Traverse;
  }

  void leave(py::NodeRef node) override {
    if (node.is<py::StmtFunctionDef>() || node.is<py::StmtClassDef>()) --depth_;
    if (!node.is<py::StmtFor>() && !node.is<py::StmtWhile>()) return;
    Open done = open_.back();
    open_.pop_back();
    std::sort(done.found.names.begin(), done.found.names.end());
    done.found.names.erase(std::unique(done.found.names.begin(), done.found.names.end()),
                           done.found.names.end());
    if (!open_.empty()) {
      Found &outer = open_.back().found;
      outer.all = outer.all || done.found.all;
      outer.names.insert(outer.names.end(), done.found.names.begin(), done.found.names.end());
      if (open_.back().depth == done.depth) {
        for (const std::string &n : done.found.deleted) push_new(outer.deleted, n);
      }
    }
    loops.emplace_back(done.range, std::move(done.found));
  }

private:
  struct Open {
    TextRange range;
    Found found;
    uint32_t depth = 0;
  };

  static void push_new(std::vector<std::string> &list, const std::string &n) {
    if (std::find(list.begin(), list.end(), n) == list.end()) list.push_back(n);
  }
  void add(std::string_view n) {
    if (!n.empty()) open_.back().found.names.emplace_back(n);
  }
  void identifier(std::string_view text) {
    if (text == "*") {
      open_.back().found.all = true;
      return;
    }
    size_t start = 0;
    while (start <= text.size()) {
      size_t dot = std::min(text.find('.', start), text.size());
      std::string_view part = text.substr(start, dot - start);
      // Only a part that is some name could name a flow entry.
      if (!part.empty() && py::Name::find(part)) add(part);
      start = dot + 1;
    }
  }
  void deleted(const py::Name &n) {
    if (!n.empty() && open_.back().depth == depth_) push_new(open_.back().found.deleted, n.str());
  }
  void deleted_target(const py::Expr &t) {
    if (const auto *n = t.dyn<py::ExprName>()) {
      deleted(n->id);
    } else if (const auto *l = t.dyn<py::ExprList>()) {
      for (const py::Expr &e : l->elts) deleted_target(e);
    } else if (const auto *tu = t.dyn<py::ExprTuple>()) {
      for (const py::Expr &e : tu->elts) deleted_target(e);
    }
  }

  std::vector<Open> open_;
  uint32_t depth_ = 0;
};

// Every loop of `source` has the names the reference finds, asked in source order of one
// cache (outer loops first, as the binder asks) and of a fresh cache each.
void expect_loops_match_reference(std::string_view source, const std::string &what) {
  py::Parsed parsed = py::parse_module(source);
  ReferenceScan reference;
  py::walk_source_order(parsed.module, reference);
  std::sort(reference.loops.begin(), reference.loops.end(),
            [](const auto &a, const auto &b) { return a.first.start < b.first.start; });
  // The loop statements, found by the same walk.
  struct Loops final : py::SourceOrderVisitor {
    std::vector<py::NodeRef> found;
    py::TraversalSignal enter(py::NodeRef node) override {
      if (node.is<py::StmtFor>() || node.is<py::StmtWhile>()) found.push_back(node);
      return py::TraversalSignal::Traverse;
    }
  } loops;
  py::walk_source_order(parsed.module, loops);
  ASSERT_EQ(loops.found.size(), reference.loops.size()) << what;
  LoopNameCache shared;
  for (size_t i = 0; i < loops.found.size(); ++i) {
    const Found &expected = reference.loops[i].second;
    EXPECT_EQ(found_of(shared.of(loops.found[i])), expected) << what << " loop " << i;
    LoopNameCache fresh;
    EXPECT_EQ(found_of(fresh.of(loops.found[i])), expected) << what << " loop " << i;
  }
}

// Shapes where a name hides in a corner of the tree: each loop's names are the reference's.
TEST(LoopNames, TrickyShapesMatchTheReference) {
  const char *cases[] = {
      // Comprehensions: targets, conditions, nested clauses, walrus targets.
      "for a in b:\n    c = [d.e for f, g in h if (i := f) for j in g]\n"
      "    k = {l: m for l in n}\n    o = (p for q in r)\n    s = {t for t in u}\n",
      // Nested functions and classes: names, parameters, defaults, annotations, decorators,
      // type parameters; their deletions are not the loop's.
      "while a:\n    @dec(k=v)\n    def f[T: B, *Ts, **P](p: int = d, /, q=e, *r: s, kw: t, "
      "**kws: u) -> w:\n        del x\n        for y in z:\n            del y\n"
      "    class C[U = D](Base, metaclass=M):\n        del q\n        attr: int = 1\n",
      "for a in b:\n    def f():\n        global g\n        nonlocal n\n        g = 1\n",
      // Attribute and subscript targets, augmented and annotated assignments.
      "for a.b in c.d:\n    e.f[g].h += 1\n    i.j: k = l\n    for m[n] in o:\n        p.q = r\n",
      // Calls: keyword names, star arguments, lambdas with defaults.
      "while a:\n    f(b, *c, k=d, **e)\n    g = lambda x=y, *z, w=v, **u: x + t\n",
      // Match patterns of every kind.
      "while a:\n    match s:\n        case [b, *c] | (d as e) if g:\n            pass\n"
      "        case {'k': h, **i}:\n            pass\n        case P(j, attr=k) | m.N.O:\n"
      "            pass\n        case 1 | None | -2j | 'x':\n            pass\n"
      "        case [*_]:\n            pass\n",
      // Imports: dotted names, aliases, relative modules, star imports.
      "for a in b:\n    import c.d.e\n    import f as g\n    from .h.i import j as k, l\n",
      "while a:\n    from m import *\n",
      // Deletions and handler names: order, nesting, loops inside loops.
      "while a:\n    del b, (c, [d]), e.f, g[0]\n    try:\n        pass\n"
      "    except E as h:\n        del i\n    except (F, G):\n        pass\n"
      "    finally:\n        del j\n    for k in l:\n        del m\n        while n:\n"
      "            del o, b\n    del p\n",
      // f-strings with nested format specs, conditional expressions, slices, await, yield.
      "async def co():\n    async for a in b:\n        x = f'{c!r:{d}.{e}}' + t'{g}'\n"
      "        y = h if i else j\n        z = k[l:m:n], await o\n        yield p\n"
      "        yield from q\n        async with r as (s, t):\n            pass\n",
      // Walrus in a loop's head and in its `else`; a type alias; assertions; raises.
      "while (a := b()):\n    type C[T] = list[T]\n    assert d, e\n    raise F from g\n"
      "else:\n    h = 1\n",
      // Dict and set displays, unpacking, boolean and comparison chains.
      "for a in b:\n    c = {**d, 'k': e, f: g}\n    h, *i = j\n    k = l < m <= n and not o or "
      "p\n",
  };
  for (const char *c : cases) expect_loops_match_reference(c, c);
}

// Every loop of the repository's Python fixtures has the names the reference finds.
TEST(LoopNames, FixtureLoopsMatchTheReference) {
  const char *src = std::getenv("TORVANE_SOURCE_DIR");
  std::filesystem::path root(src ? src : ".");
  size_t files = 0;
  for (const char *dir : {"lib/binding/testdata", "lib/error/testdata", "lib/report/testdata",
                          "lib/commands/testdata", "python_parser/testdata"}) {
    if (!std::filesystem::is_directory(root / dir)) continue;
    for (const auto &e : std::filesystem::recursive_directory_iterator(root / dir)) {
      std::string ext = e.path().extension().string();
      if (ext != ".py" && ext != ".pyi") continue;
      auto text = read_to_string(e.path(), ReadLimit::Source);
      ASSERT_TRUE(text.ok()) << e.path();
      expect_loops_match_reference(*text, e.path().string());
      ++files;
    }
  }
  EXPECT_GT(files, 0u);
}

} // namespace
} // namespace torvane::binding
