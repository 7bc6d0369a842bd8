// Journaled forks: the flow's undo log and merge marks (`FlowNames`), and the bindings of
// `if` statements journaled against those of the plain forks that copy the flow per branch.

#include "lib/binding/bindings.h"
#include "lib/binding/dump.h"
#include "lib/binding/scope.h"
#include "lib/binding/testing/test_lookup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace torvane::binding {
namespace {

FlowInfo defined(uint32_t key) {
  Idx<Key> k = Idx<Key>::new_(key);
  return FlowInfo{FlowStyle::other(), k, {}, 0, k};
}

// Names and entry bytes in order, to compare maps exactly.
std::vector<std::pair<uint32_t, std::string>> contents(const FlowNames::Map &m) {
  std::vector<std::pair<uint32_t, std::string>> out;
  for (const auto &[name, info] : m) {
    out.emplace_back(name.value,
                     std::string(reinterpret_cast<const char *>(&info), sizeof(FlowInfo)));
  }
  return out;
}

// Writes through every mutable path: replaced entries, a narrowed one and appended names.
void write_all_ways(FlowNames &names, uint32_t salt) {
  names.value_at_index_mut(0) = defined(100 + salt);
  if (FlowInfo *e = names.get_mut(NameId{2})) e->narrow = Idx<Key>::new_(200 + salt);
  names.set_at(2, defined(300 + salt));
  names.insert(NameId{4}, defined(400 + salt));
  names.insert(NameId{50 + salt}, defined(500 + salt));
  names.insert_hashed_unique_unchecked(Hashed<NameId>(NameId{60 + salt}), defined(600 + salt));
  names.value_at_index_mut(names.len() - 1) = defined(700 + salt);
}

FlowNames base_of(uint32_t n) {
  FlowNames names;
  for (uint32_t i = 1; i <= n; ++i) names.insert(NameId{i}, defined(i));
  return names;
}

TEST(FlowJournal, UndoRestoresTheBaseWhateverTheBranchWrote) {
  // Small maps are scanned, big ones indexed: both must come back whole.
  for (uint32_t n : {5u, 40u}) {
    SCOPED_TRACE(n);
    FlowNames names = base_of(n);
    const auto base = contents(names.map());
    FlowJournal journal;
    names.attach(&journal);
    for (uint32_t branch = 1; branch <= 3; ++branch) {
      journal.new_branch();
      write_all_ways(names, branch);
      EXPECT_NE(contents(names.map()), base);
      names.undo_journal();
      EXPECT_EQ(contents(names.map()), base) << "after branch " << branch;
      for (uint32_t own : {50 + branch, 60 + branch}) {
        EXPECT_EQ(names.get(NameId{own}), nullptr);
      }
    }
    names.detach(&journal);
  }
}

TEST(FlowJournal, DroppingTheLiveMapRebuildsEveryOpenBase) {
  FlowNames names = base_of(6);
  const auto outer_base = contents(names.map());
  FlowJournal outer;
  names.attach(&outer);
  outer.new_branch();
  write_all_ways(names, 1);
  const auto inner_base = contents(names.map());
  FlowJournal inner;
  names.attach(&inner);
  inner.new_branch();
  write_all_ways(names, 2);
  // A copy is not journaled: writing it logs nothing.
  FlowNames copy = names;
  const size_t logged = inner.log.size();
  copy.value_at_index_mut(1) = defined(999);
  EXPECT_EQ(inner.log.size(), logged);
  EXPECT_EQ(copy.journal(), nullptr);
  // A move takes the journals along.
  FlowNames moved = std::move(names);
  EXPECT_EQ(moved.journal(), &inner);
  EXPECT_EQ(inner.live, &moved);
  EXPECT_EQ(outer.live, &moved);
  moved.value_at_index_mut(3) = defined(998);
  // Overwriting the live map breaks both journals, each with its own base.
  moved = FlowNames();
  ASSERT_TRUE(inner.broken() && outer.broken());
  ASSERT_TRUE(inner.materialized && outer.materialized);
  EXPECT_EQ(contents(*inner.materialized), inner_base);
  EXPECT_EQ(contents(*outer.materialized), outer_base);
}

TEST(FlowJournal, AMergeVisitsOnlyMarkedPositionsUntilACopyMarksThemAll) {
  // Past the length up to which every position counts as marked.
  const uint32_t n = FlowNames::kUnmarkedLen + 8;
  FlowNames names = base_of(n);
  // Fresh entries are all marked.
  EXPECT_EQ(names.dirty_below(n).size(), n);
  for (uint32_t p = 0; p < n; ++p) names.mark_clean(p);
  names.compact_marks();
  EXPECT_TRUE(names.dirty_below(n).empty());
  names.value_at_index_mut(7) = defined(70);
  names.set_at(3, names.value_at_index(3)); // the same bytes: no write
  names.insert(NameId{n + 1}, defined(n + 1));
  EXPECT_EQ(names.dirty_below(n), (std::vector<uint32_t>{7}));
  EXPECT_EQ(names.dirty_below(n + 1), (std::vector<uint32_t>{7, n}));
  names.truncate(n);
  EXPECT_EQ(names.dirty_below(n + 1), (std::vector<uint32_t>{7}));
  FlowNames copy = names;
  EXPECT_EQ(copy.dirty_below(n).size(), n);
  // A small map keeps no marks: all of it is merged.
  FlowNames small = base_of(4);
  for (uint32_t p = 0; p < 4; ++p) small.mark_clean(p);
  small.value_at_index_mut(1) = defined(11);
  EXPECT_EQ(small.dirty_below(4).size(), 4u);
}

// Each source is bound with journaled forks and with plain ones; the dumps and the binder's
// errors must agree. The cases are the shapes where a journal's bookkeeping differs from a
// copy: nested forks, names only some branches bind, tests that add names, branches that are
// never bound, and constructs inside a branch that replace the flow (which break the
// journal, so the fork goes on as a plain one).
TEST(JournaledForks, BindLikePlainForks) {
  const char *sources[] = {
      // A name one branch changes, and a nested fork inside the other whose merge settles
      // the base's entry of that name.
      "def f(c, d, e):\n    n = 0\n    if c or d:\n        n = 1\n    else:\n        if e:\n"
      "            pass\n    return n\n",
      "def f(c, d):\n    n = 0\n    if c:\n        n += 1\n    elif d:\n        if c:\n"
      "            n = 2\n        else:\n            m = 1\n    else:\n        m = 2\n"
      "    return n, m\n",
      // Names only some branches bind, read after the merge, then merged again.
      "def f(c, d):\n    if c:\n        x = 1\n    if d:\n        y = x\n    else:\n"
      "        del x\n    if c:\n        pass\n    return x, y\n",
      // A walrus in an elif test joins the base of the later branches.
      "def f(a, b):\n    x = None\n    if a:\n        pass\n    elif (y := b) and x is None:\n"
      "        x = y\n    elif (z := y):\n        x = z\n    else:\n        x = 0\n"
      "    return x, y, z\n",
      // Narrowing by the tests, and a fall-through that narrows the base.
      "def f(x: int | None, y: str | None):\n    if x is None:\n        return 0\n"
      "    elif y is not None and isinstance(x, int):\n        x = x + len(y)\n"
      "    return x, y\n",
      // Branches that end the flow: all of them, some of them.
      "def f(c):\n    if c:\n        return 1\n    else:\n        raise ValueError()\n",
      "def f(c, d):\n    for i in c:\n        if i:\n            continue\n        elif d:\n"
      "            break\n        v = i\n    else:\n        v = None\n    return v\n",
      // Loops inside branches, with and without a break (a break replaces the flow).
      "def f(c, xs):\n    total = 0\n    if c:\n        for x in xs:\n            total += x\n"
      "    else:\n        while total < 10:\n            total += 1\n            if total == 5:\n"
      "                break\n    return total\n",
      "def f(c):\n    if c:\n        while True:\n            c = c.next\n            if c is "
      "None:\n"
      "                break\n    return c\n",
      // try, with and match inside a branch.
      "def f(c, p):\n    if c:\n        try:\n            v = int(p)\n        except ValueError:\n"
      "            v = None\n        finally:\n            w = 1\n    else:\n        with open(p) "
      "as fh:\n"
      "            v = fh.read()\n        w = 2\n    return v, w\n",
      "def f(c, p):\n    if c:\n        match p:\n            case 1:\n                v = 'a'\n"
      "            case [x, *_]:\n                v = x\n            case _:\n                v = "
      "None\n"
      "    return v\n",
      // Scopes opened inside branches.
      "import sys\nif sys.platform == 'win32':\n    def g(): return 1\n    class K: pass\n"
      "elif sys.version_info >= (3, 12):\n    g = lambda: 2\nelse:\n    def g(): return 3\n"
      "    K = [i for i in range(3) if i]\nprint(g(), K)\n",
      // Branches the environment decides, never bound, and constant tests.
      "import sys\nx = 1\nif sys.version_info < (3, 0):\n    x = 'a'\nelif sys.version_info < (3, "
      "5):\n"
      "    y = 2\nelse:\n    y = 3\nif 0:\n    x = None\nif True:\n    z = x\nprint(x, y, z)\n",
      "from typing import TYPE_CHECKING\nif TYPE_CHECKING:\n    from os import path\nelse:\n"
      "    path = None\nprint(path)\n",
      // Class bodies and method attributes assigned in branches.
      "class C:\n    if True:\n        a = 1\n    else:\n        a = ''\n    def __init__(self, "
      "c):\n"
      "        if c:\n            self.x = 1\n        else:\n            self.x = None\n"
      "            return\n        self.y = self.x\n",
      // Boolean operators and conditional expressions: walruses in operands, nested chains,
      // a test the environment decides (its branch is never bound).
      "import sys\ndef f(a, b, c):\n    r = (y := a) and (z := b or (w := c)) and y\n"
      "    s = (q := a) if b else (q := c)\n    t = 1 if sys.version_info < (3,) else (u := 2)\n"
      "    v = [i for i in a if i and (k := i) or b]\n    return r, s, t, u, v, y, z, w, q, k\n",
      "def f(x: int | None, y: str | None):\n    ok = x is not None and y is not None and x > "
      "len(y)\n"
      "    n = x if x is not None else (len(y) if y else 0)\n    return ok or n\n",
      // global and nonlocal captures changed in branches.
      "g = 0\ndef f(c):\n    global g\n    h = 0\n    def k():\n        nonlocal h\n        if c:\n"
      "            h = 1\n    if c:\n        g = 1\n    k()\n    return h\n",
  };
  // A function of many names (past the length that keeps merge marks): a first merge settles
  // them all; then each `if` changes a name in one branch, and a fork nested in the other
  // branch (a boolean operator, a conditional expression) merges that name again, settling
  // the base's entry once more.
  std::string many = "def f(c, d):\n";
  for (int i = 0; i < 60; ++i)
    many += "    v" + std::to_string(i) + " = " + std::to_string(i) + "\n";
  many += "    if c:\n        pass\n";
  for (int i = 0; i < 60; i += 7) {
    std::string v = "v" + std::to_string(i);
    many += "    if c or d:\n        " + v + " = str(" + v + ")\n    else:\n";
    many += "        if d or c:\n            w" + std::to_string(i) + " = " + v + "\n";
    many += "        x" + std::to_string(i) + " = c if d else " + v + "\n";
    many += "    print(" + v + ")\n";
  }
  many += "    return w0, w7, v59\n";
  std::vector<std::string> all(std::begin(sources), std::end(sources));
  all.push_back(many);
  static const testing::TestLookup lookup;
  auto dump = [](const Bindings &b) {
    std::string out = dump_bindings(b);
    for (const auto &e : b.binding_errors().errors()) out += e.msg_header() + "\n";
    return out;
  };
  for (const std::string &source : all) {
    testing::BindOptions journaled;
    journaled.options.journal_forks_from = 0;
    testing::BindOptions plain;
    plain.options.journal_forks_from = SIZE_MAX;
    std::string a = dump(*testing::bind_text(source, lookup, journaled));
    std::string b = dump(*testing::bind_text(source, lookup, plain));
    EXPECT_EQ(a, b) << source;
  }
}

} // namespace
} // namespace torvane::binding
