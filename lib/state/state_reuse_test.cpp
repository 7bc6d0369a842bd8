// An edit inside one function body solves that function again and keeps the rest of the
// module: after every edit the module must read exactly as it does for a state that never saw
// the earlier text (its errors, the type recorded at every range, the answer of every key),
// whether the edit was kept in part or the module was solved whole.

#include "lib/alt/answers/answers.h"
#include "lib/alt/types/class_field.h"
#include "lib/binding/bindings.h"
#include "lib/state/internal/reuse.h"
#include "lib/state/testing/project.h"
#include "lib/state/testing/reads.h"
#include "python_model/ast.h"
#include "types/all.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

namespace torvane {
namespace {

using testing::expect_same;
using testing::Seen;
using testing::seen;
using testing::shown_errors;
using testing::TestProject;

constexpr const char *kDep = R"(class Box:
    size: int = 0

def helper(v: int) -> str:
    return str(v)
)";

// Errors outside every edited body (`top`, the one in `n`) must survive each kept edit.
constexpr const char *kBase = R"(from dep import helper, Box

top: int = "s"
items = []
G = 0

def first(x: int) -> int:
    y = x + 1
    return y

def guess():
    return 1.0

def fill() -> None:
    items.append(1.0)

def setg() -> None:
    global G
    G = 1

def outer(a: int) -> int:
    def inner(b: int) -> int:
        return b * 2
    return inner(a)

def lam(xs: list[int]) -> list[int]:
    return sorted(xs, key=lambda o: -o)

def ping(n):
    return pong(n)

def pong(n):
    return ping(n - 1) if n else 0

class C:
    attr: int = 0

    def m(self, v: int) -> str:
        self.k = 1.0
        s = str(v)
        return s

    def n(self) -> int:
        """Count."""
        q: str = 1
        return self.m(1).count("a") + Box().size

    @property
    def p(self) -> int:
        return self.attr + 1

def last() -> None:
    z = first(2)
    w: int = helper(z)
    g = guess()
    reveal_type(g)
)";

struct Edit {
  const char *name;
  // Replaced in the module text (the first occurrence), and the dependency's edit if any.
  const char *from;
  const char *to;
  // -1: either way; else whether the edit is kept in part (in both directions).
  int kept;
  const char *dep_from = nullptr;
  const char *dep_to = nullptr;
  const char *text = nullptr;
};

// A method whose class's checks report an error at its name (an override that does not agree):
// the checks read the method, so an edit of its body must report that error again.
const std::string kOverride =
    std::string(kBase) + "\nclass Base:\n    def items(self, a: int) -> int:\n        return a\n"
                         "\nclass Derived(Base):\n    def items(self, a: str) -> str:\n"
                         "        \"\"\"Doc.\"\"\"\n        b = a\n        return b\n"
                         "\n    def other(self) -> int:\n        return 1\n";

// A method whose condition reads a property: narrowing it reads the property again at no place
// of the text, which must leave no trace entry the edit cannot account for.
const std::string kProperty =
    std::string(kBase) +
    "\nclass Sty:\n    @property\n    def link(self) -> str | None:\n        return None\n"
    "\n    def copy(self) -> \"Sty\":\n        return self\n"
    "\n    def __add__(self, other: \"Sty\") -> \"Sty\":\n        combined = self\n"
    "        return combined.copy() if combined.link else combined\n"
    "\nNULL = Sty()\n";

const Edit kEdits[] = {
    {"inside a function body", "y = x + 1", "y = x + 2", 1},
    {"inside a method body", "s = str(v)", "s = int(v)", 1},
    {"introduces an error in a body", "y = x + 1", "y = x( 1)", 1},
    {"removes an error in a body", "w: int = helper(z)", "w: str = helper(z)", 1},
    {"inside a lambda", "lambda o: -o", "lambda o: +o", 1},
    {"inside a nested function's body", "return b * 2", "return b * 3", 1},
    {"inside a property's body", "self.attr + 1", "self.attr - 1", 1},
    {"changes a body's inferred return type", "return 1.0", "return \"a\"", 0},
    {"changes the type of an attribute a method assigns", "self.k = 1.0", "self.k = \"a\"", 0},
    {"changes what a module-level list is filled with", "items.append(1.0)", "items.append(\"a\")",
     0},
    {"in a docstring line", "\"\"\"Count.\"\"\"", "\"\"\"count.\"\"\"", 1},
    {"that joins two lines", "y = x + 1\n    return y", "y = x + 1;   return y", 1},
    {"in a function with a global statement", "G = 1", "G = 2", 0},
    {"changes a signature", "def first(x: int)", "def first(x: str)", 0},
    {"in a class body", "attr: int = 0", "attr: int = 1", 0},
    {"at module top level", "top: int = \"s\"", "top: str = \"s\"", 0},
    {"changes the shape of a body", "y = x + 1", "y = (x,1)", -1},
    {"inside mutually recursive functions", "return pong(n)", "return pong(1)", -1},
    {"adds a function", "def last() -> None:", "def add(): pass\ndef last() -> None:", 0},
    {"spans two bodies", "return b * 2\n    return inner(a)", "return b * 3\n    return inner(b)",
     0},
    {"with its dependency in the same run", "y = x + 1", "y = x + 2", 0, "-> str:", "-> int:"},
    // Edits that move what follows them: what lies before the unit is kept, the rest solved
    // again, and the errors after it (`q` in `n`) come out at their moved positions.
    {"lengthens a line in the last body", "g = guess()", "g = guess() or 1.5", 1},
    {"adds a line in the last body", "    g = guess()\n", "    g = guess()\n    g = g\n", 1},
    {"lengthens a line before later functions", "y = x + 1", "y = x + 100", -1},
    {"shortens a line before later functions", "y = x + 1", "y = x", -1},
    {"breaks a line in a body", "return y", "return (\n        y)", -1},
    {"adds a line in a method before another", "        s = str(v)\n",
     "        s = str(v)\n        t = s\n", -1},
    {"removes a line in a method body", "        s = str(v)\n", "", -1},
    {"in a body whose function an earlier one calls", "return ping(n - 1) if n else 0",
     "return ping(n - 2) if n else 0", -1},
    {"in a nested function's body, moving", "return b * 2", "return b * 20", -1},
    {"in a lambda's body, moving", "lambda o: -o", "lambda o: -o * 1", -1},
    {"adds a function inside a body", "    z = first(2)\n",
     "    def local() -> int:\n        return 1\n    z = first(2)\n", 0},
    {"moving, in a property's body", "self.attr + 1", "self.attr + 10", -1},
    {"in a method its class's checks report an error at", "\"\"\"Doc.\"\"\"", "\"\"\"Dob.\"\"\"", 1,
     nullptr, nullptr, kOverride.c_str()},
    {"moving, in a method its class's checks report an error at", "b = a\n", "b = a or a\n", -1,
     nullptr, nullptr, kOverride.c_str()},
    {"removes a line that narrows on a property",
     "        return combined.copy() if combined.link else combined\n", "", -1, nullptr, nullptr,
     kProperty.c_str()},
    {"types a space after a line before one that narrows on a property", "combined = self\n",
     "combined = self \n", -1, nullptr, nullptr, kProperty.c_str()},
    {"overtypes a line before one that narrows on a property", "combined = self\n",
     "combimed = self\n", -1, nullptr, nullptr, kProperty.c_str()},
    {"in the method after one its class's checks report an error at", "return 1\n", "return 2\n", 1,
     nullptr, nullptr, kOverride.c_str()},
};

std::string replaced(std::string text, std::string_view from, std::string_view to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

void write(const std::filesystem::path &path, const std::string &text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

struct Outcome {
  Seen seen;
  uint64_t kept = 0;
  // Kept solves whose kept answers were rewritten to this run's definitions.
  uint64_t rewritten = 0;
};

Outcome run(State &state, TestProject &project, const Handle &h,
            const std::vector<std::filesystem::path> &changed) {
  std::unique_ptr<CommittingTransaction> t =
      state.new_committable_transaction(Require::OnDemand, nullptr);
  if (!changed.empty()) t->invalidate_disk(changed);
  std::vector<Handle> handles = project.handles();
  EXPECT_TRUE(t->run_internal(handles, Require::Everything).finished());
  Outcome out{seen(*t, h), t->counters().kept_solves.load(), t->counters().moved_rewrites.load()};
  state.commit_transaction(std::move(t), nullptr);
  return out;
}

std::shared_ptr<const ModuleAnswers> committed_answers(State &state, const Handle &h) {
  return state.new_transaction(Require::OnDemand, nullptr)->get_answers(h);
}

// `mod.py` checked with `before` in a state, then made `after` and checked again in it, beside a
// fresh state checking `after`: what the two show must be the same. With `read_earlier`, the
// answers before the edit are read (in a transaction of their own) between the two runs.
struct EditedModule {
  std::unique_ptr<State> state;
  std::unique_ptr<State> fresh_state;
  Handle h;
  std::shared_ptr<const ModuleAnswers> earlier;
  Outcome edited;
  Outcome fresh;
};

EditedModule edit_module(TestProject &project, const std::string &before, const std::string &after,
                         bool read_earlier) {
  std::filesystem::path mod = project.file("mod.py", before);
  std::unique_ptr<State> state = project.state(2);
  const Handle h = project.handle(mod);
  (void)run(*state, project, h, {});
  std::shared_ptr<const ModuleAnswers> earlier;
  if (read_earlier) earlier = committed_answers(*state, h);
  write(mod, after);
  Outcome edited = run(*state, project, h, {mod});
  std::unique_ptr<State> fresh_state = project.state(2);
  Outcome fresh = run(*fresh_state, project, h, {});
  expect_same(edited.seen, fresh.seen);
  return {std::move(state), std::move(fresh_state), h, std::move(earlier), edited, fresh};
}

// Edits `from` into `to` and back in one state, each time against a fresh state on the text.
void check_edit(const Edit &edit, bool forward) {
  SCOPED_TRACE(fmt::format("{} ({})", edit.name, forward ? "forward" : "back"));
  const std::string base = edit.text != nullptr ? edit.text : kBase;
  const std::string after = replaced(base, edit.from, edit.to);
  const std::string before_text = forward ? base : after;
  const std::string after_text = forward ? after : base;
  std::string dep_before = kDep, dep_after = kDep;
  if (edit.dep_from) {
    dep_after = replaced(kDep, edit.dep_from, edit.dep_to);
    if (!forward) std::swap(dep_before, dep_after);
  }

  TestProject project(testing::per_test_name(forward ? "reuse_fwd" : "reuse_back"));
  std::filesystem::path dep = project.file("dep.py", dep_before);
  std::filesystem::path mod = project.file("mod.py", before_text);
  std::unique_ptr<State> state = project.state(2);
  const Handle h = project.handle(mod);
  (void)run(*state, project, h, {});
  write(mod, after_text);
  std::vector<std::filesystem::path> changed{mod};
  if (edit.dep_from) {
    write(dep, dep_after);
    changed.push_back(dep);
  }
  Outcome edited = run(*state, project, h, changed);

  std::unique_ptr<State> fresh_state = project.state(2);
  Outcome fresh = run(*fresh_state, project, h, {});
  expect_same(edited.seen, fresh.seen);
  if (edit.kept >= 0) {
    EXPECT_EQ(edited.kept, static_cast<uint64_t>(edit.kept));
  }
  // The fixture's own errors are there, so a kept edit that dropped them would show.
  EXPECT_GE(fresh.seen.errors.size(), 2u);
}

// Kept answers before a moved unit must not hold what the move shifts: the definitions after
// it (a later method's bound type, a later class's identity, both carrying their positions).
constexpr const char *kForward = R"(def pad1(a: int) -> int:
    return a + 1

def pad2(a: int) -> int:
    return a + 2

def pad3(a: str) -> str:
    return a + "3"

def pad4(a: str) -> str:
    return a + "4"

def pad5(a: float) -> float:
    return a + 5.0

def early():
    return make()

def early_ann(v: "Later") -> "Later":
    return v

class Q:
    def before(self) -> None:
        self.after_m()

    def edited(self) -> int:
        x = 1
        x += 1
        return x

    def after_m(self) -> "Later":
        return Later()

class Later:
    pass

def make():
    return Later()

def alone() -> int:
    y = 2
    return y

bad: int = "s"
)";

// Kept answers that hold what cannot be mapped to the new run (a later generic class applied to
// arguments, a later generic method): the module is solved whole, and still reads as fresh.
constexpr const char *kForwardGeneric = R"(from typing import Generic, TypeVar

T = TypeVar("T")

def pad1(a: int) -> int:
    return a + 1

def pad2(a: int) -> int:
    return a + 2

def pad3(a: str) -> str:
    return a + "3"

def early():
    return GBox(1)

class Q:
    def before(self):
        return self.later_generic("s")

    def edited(self) -> int:
        x = 1
        return x

    def later_generic(self, v: T) -> T:
        return v

class GBox(Generic[T]):
    def __init__(self, v: T) -> None:
        self.v = v

bad: int = "s"
)";

// A module-level name before the edited method that takes its type from a first use after it,
// a later class; in the variants below, from a use inside the method or a later generic class.
constexpr const char *kPinnedLater = R"(items = []

def pad1(a: int) -> int:
    return a + 1

def pad2(a: int) -> int:
    return a + 2

def pad3(a: str) -> str:
    return a + "3"

def pad4(a: str) -> str:
    return a + "4"

def pad5(a: float) -> float:
    return a + 5.0

def pad6(a: float) -> float:
    return a + 6.0

class Q:
    def edited(self) -> int:
        x = 1
        x += 1
        return x

class Later:
    pass

items.append(Later())
reveal_type(items)
bad: int = "s"
)";

struct MovingEdit {
  const char *name;
  const char *from;
  const char *to;
  uint64_t kept;
  // Whether the kept part names a later definition and is kept before the unit only, and so
  // is rewritten (a keep on both sides of the unit solves such answers again instead).
  uint64_t rewritten;
  const char *text = kForward;
};

// The fixture above without anything before `Q` that names a later definition.
std::string without_forward_reads() {
  std::string text = kForward;
  text = replaced(text, "def early():\n    return make()\n\n", "");
  text = replaced(text, "def early_ann(v: \"Later\") -> \"Later\":\n    return v\n\n", "");
  return replaced(text, "        self.after_m()\n", "        pass\n");
}

TEST(StateReuse, MovingEditsReadAsAFreshState) {
  const std::string plain = without_forward_reads();
  const std::string pinned_inside =
      replaced(replaced(kPinnedLater, "items.append(Later())\n", ""), "        x += 1\n",
               "        x += 1\n        items.append(x)\n");
  const std::string pinned_plain =
      replaced(kPinnedLater, "items.append(Later())", "items.append(1)");
  const std::string pinned_generic =
      replaced(replaced(kPinnedLater, "items = []",
                        "from typing import Generic, TypeVar\n\nT = TypeVar(\"T\")\n\nitems = []"),
               "items.append(Later())",
               "class GBox(Generic[T]):\n    def __init__(self, v: T) -> None:\n        self.v = "
               "v\n\nitems.append(GBox(1))");
  const MovingEdit edits[] = {
      {"a method that a later definition follows", "x = 1", "x = 100", 1, 0},
      {"a method, adding a line", "        x = 1\n", "        x = 1\n        x = 2\n", 1, 0},
      {"the last function", "y = 2", "y = 2 + 3", 1, 0},
      {"the last function, adding a line", "    y = 2\n", "    y = 2\n    z = y\n", 1, 0},
      {"the last function, breaking a line", "return y", "return (\n        y)", 1, 0},
      {"the last function, a space after its last statement", "    return y\n", "    return y \n",
       1, 0},
      {"a method before later ones, breaking a line", "return x", "return (\n            x)", 1, 0},
      {"a method before later ones, removing a line", "        x += 1\n", "", 1, 0},
      {"later generic definitions read before it", "x = 1", "x = 100", 0, 0, kForwardGeneric},
      {"a method no earlier text reads past", "x = 1", "x = 100", 1, 0, plain.c_str()},
      {"a method no earlier text reads past, adding a line", "        x = 1\n",
       "        x = 1\n        x = 2\n", 1, 0, plain.c_str()},
      {"a name before it pinned to a later class by a use after it", "x = 1", "x = 100", 1, 0,
       kPinnedLater},
      {"a name pinned to a later class after it, adding a line", "        x = 1\n",
       "        x = 1\n        x = 2\n", 1, 0, kPinnedLater},
      {"a name before it pinned to a plain type by a use after it", "x = 1", "x = 100", 1, 0,
       pinned_plain.c_str()},
      {"a name before it pinned by a use inside it", "x = 1", "x = 100", 0, 0,
       pinned_inside.c_str()},
      {"a name before it pinned to a later generic class", "x = 1", "x = 100", 0, 0,
       pinned_generic.c_str()},
  };
  for (const MovingEdit &edit : edits) {
    for (const bool forward : {true, false}) {
      SCOPED_TRACE(fmt::format("{} ({})", edit.name, forward ? "forward" : "back"));
      const std::string after = replaced(edit.text, edit.from, edit.to);
      TestProject project(testing::per_test_name(forward ? "moving_fwd" : "moving_back"));
      auto [state, fresh_state, h, earlier, edited, fresh] =
          edit_module(project, forward ? edit.text : after,
                      forward ? after : std::string(edit.text), /*read_earlier=*/false);
      EXPECT_EQ(edited.kept, edit.kept);
      EXPECT_EQ(edited.rewritten, edit.rewritten);
      EXPECT_GE(fresh.seen.errors.size(), 1u);
    }
  }
}

// An edit early in the module, before classes and functions that later code reads (a method
// its subclass overrides and a property calls, a later class read before its definition, a
// lambda, a name pinned by a use after the unit, errors after it): the keys on
// both sides of the unit are kept, those after it moved by the edit, and the module must read as
// fresh whichever way it was solved.
constexpr const char *kAround = R"(from typing import Generic, TypeVar

T = TypeVar("T")
items = []

def first(a: int) -> int:
    y = a + 1
    return y

class Base:
    def edited(self, v: int) -> int:
        x = v + 1
        x += 1
        return x

    def helper(self) -> "Later":
        return Later()

    def guess(self):
        return 1.0

    @property
    def prop(self) -> int:
        return self.edited(1) + first(2)

class Child(Base):
    def edited(self, v: int) -> int:
        return v

    def use(self):
        return self.helper(), self.guess(), self.prop

class Later:
    attr: int = 0

def make():
    return Later()

def inferred():
    return Base().edited(2), Child().use()

key_of = lambda o: o.attr
items.append(Later())
reveal_type(items)
reveal_type(key_of)
bad: int = "s"
other: str = make()
first("no")
)";

TEST(StateReuse, EditsEarlyInAModuleReadAsAFreshState) {
  // A later generic class whose type variable is scoped to it: the recorded types inside it
  // hold a parameter the move shifts, which is not swapped, so the module is solved whole.
  const std::string generic = std::string(kAround) +
                              "\nclass GBox(Generic[T]):\n    def __init__(self, v: T) -> None:\n" +
                              "        self.v = v\n\ndef boxed():\n    return GBox(1)\n";
  // A later class with a method whose inferred result wraps itself: its group's passes end
  // still changing, so its answers are not a fixpoint and the group is solved again whole
  // whenever one of its keys is (a later method's type is remade after a moving edit).
  const std::string unsettled = std::string(kAround) +
                                "\nclass Query:\n    def count(self, using):\n"
                                "        n = using + 1\n        return n\n\n"
                                "    def resolve(self, value, reuse):\n"
                                "        if isinstance(value, (list, tuple)):\n"
                                "            values = (self.resolve(v, reuse) for v in value)\n"
                                "            type_ = type(value)\n"
                                "            if hasattr(type_, '_make'):\n"
                                "                return type_(*values)\n"
                                "            return type_(values)\n"
                                "        return value\n";
  struct AroundEdit {
    const char *name;
    const char *from;
    const char *to;
    // -1: either way; else whether the edit is kept in part (in both directions).
    int kept;
    const char *text = kAround;
  };
  // Later code that holds a moved class in other forms than its instances: `super()` inside
  // a later subclass, a member of a later enum.
  const std::string super_and_enum =
      replaced(std::string(kAround), "from typing import",
               "from enum import Enum\nfrom typing import") +
      "\nclass Sub(Later):\n    def get(self) -> int:\n        return super().attr\n\n" +
      "class Color(Enum):\n    RED = 1\n\ndef pick():\n    return Color.RED, Sub().get()\n";
  // A lambda spelled in the unit's docstring is no lambda of the unit.
  const std::string lambda_in_docstring = replaced(
      kAround, "    y = a + 1\n", "    \"\"\"Like lambda a: a + 1.\"\"\"\n    y = a + 1\n");
  const AroundEdit edits[] = {
      {"lengthens a line in a method", "x = v + 1", "x = v + 100", 1},
      {"before a later subclass calling super() and a later enum", "x = v + 1", "x = v + 100", 1,
       super_and_enum.c_str()},
      {"types a space after a method's last statement, before super() and an enum",
       "        return x\n", "        return x \n", 1, super_and_enum.c_str()},
      {"in a function whose docstring spells a lambda", "y = a + 1", "y = a + 10", 1,
       lambda_in_docstring.c_str()},
      {"types a space after a method's last statement", "        return x\n", "        return x \n",
       1},
      {"types a space after a function's last statement", "    return y\n", "    return y \n", 1},
      {"types spaces after the method that ends its class",
       "        return self.helper(), self.guess(), self.prop\n",
       "        return self.helper(), self.guess(), self.prop  \n", 1},
      {"adds a line in a method", "        x += 1\n", "        x += 1\n        x += 2\n", 1},
      {"removes a line in a method", "        x += 1\n", "", 1},
      {"breaks a line in a method", "return x", "return (\n            x)", 1},
      {"lengthens a line in a function", "y = a + 1", "y = a + 10", 1},
      {"adds a line in a function", "    y = a + 1\n", "    y = a + 1\n    y = y\n", 1},
      {"in an overriding method", "        return v\n", "        return v + 0\n", 1},
      {"changes an inferred return type", "return 1.0", "return \"a\"", 0},
      {"adds an error in a method", "x = v + 1", "x = v + \"s\"", 1},
      {"adds a name to a body", "    y = a + 1\n", "    fresh_name = a\n    y = a + 1\n", -1},
      {"adds a lambda to a body", "    y = a + 1\n", "    f = lambda: a\n    y = a + 1\n", 0},
      {"before a later generic class", "x = v + 1", "x = v + 100", 0, generic.c_str()},
      {"before a group that does not settle", "x = v + 1", "x = v + 100", 1, unsettled.c_str()},
      {"beside a group that does not settle", "n = using + 1", "n = using + 10", 1,
       unsettled.c_str()},
      {"overtypes beside a group that does not settle", "n = using + 1", "n = using + 2", 1,
       unsettled.c_str()},
      {"inside a group that does not settle", "return value\n", "return (value)\n", -1,
       unsettled.c_str()},
  };
  for (const AroundEdit &edit : edits) {
    for (const bool forward : {true, false}) {
      SCOPED_TRACE(fmt::format("{} ({})", edit.name, forward ? "forward" : "back"));
      const std::string after = replaced(edit.text, edit.from, edit.to);
      TestProject project(testing::per_test_name(forward ? "around_fwd" : "around_back"));
      auto [state, fresh_state, h, earlier, edited, fresh] =
          edit_module(project, forward ? edit.text : after,
                      forward ? after : std::string(edit.text), /*read_earlier=*/false);
      if (edit.kept >= 0) {
        EXPECT_EQ(edited.kept, static_cast<uint64_t>(edit.kept));
      }
      EXPECT_GE(fresh.seen.errors.size(), 3u);
    }
  }
}

// An edit early in a long module: the kept answers and traces on both sides of the unit are far
// more than one batch of trace entries, and many of them hold the classes and functions the edit
// moves (functions before the unit calling later ones and a later class), which must read as
// this run's records. Every function on either side has an error of its own, which must come out
// once, where a fresh state puts it.
TEST(StateReuse, EditsEarlyInALongModuleReadAsAFreshState) {
  constexpr int kFunctions = 120;
  std::string callers;
  std::string tail;
  for (int i = 0; i < kFunctions; ++i) {
    callers += fmt::format("def pre{0}(a: int) -> int:\n    s: str = a\n"
                           "    return f{0}(a) + Later().attr\n\n",
                           i);
    tail += fmt::format("def f{0}(a: int) -> int:\n    b = a + {0}\n    c = Later().attr + b\n"
                        "    d: str = c\n    return c\n\n",
                        i);
  }
  const std::string text = replaced(kAround, "class Base:", callers + "class Base:") + "\n" + tail;
  const std::pair<const char *, const char *> edits[] = {
      {"x = v + 1", "x = v + 100"},
      {"        x += 1\n", "        x += 1\n        x += 2\n"},
      {"        x += 1\n", ""},
  };
  for (const auto &[from, to] : edits) {
    for (const bool forward : {true, false}) {
      SCOPED_TRACE(fmt::format("`{}` to `{}` ({})", from, to, forward ? "forward" : "back"));
      const std::string after = replaced(text, from, to);
      TestProject project(testing::per_test_name(forward ? "long_fwd" : "long_back"));
      auto [state, fresh_state, h, earlier, edited, fresh] = edit_module(
          project, forward ? text : after, forward ? after : text, /*read_earlier=*/false);
      EXPECT_EQ(edited.kept, 1u);
      EXPECT_GE(fresh.seen.errors.size(), 2u * kFunctions);
    }
  }
}

// The methods after an edited one in a long class, read before and after it (bound, through a
// class method, a static method, a property, a decorator, a nested function), with errors after
// the edit: their signatures are kept at their new places, and whatever holds them (the recorded
// type of each read, the answer of each key, the errors) must read as a fresh state, which a
// method kept at its earlier place, or at a wrong one, would not. A later generic method (whose
// type variable the move shifts) is solved again, and its reads with it.
constexpr const char *kLaterMethods = R"(from typing import Callable, TypeVar

T = TypeVar("T")

def deco(f: Callable[..., int]) -> Callable[..., int]:
    return f

class Query:
    def edited(self, v: int) -> int:
        x = v + 1
        x += 1
        return x

    def early_reader(self):
        return self.later, self.later_cm, Query.later_sm, self.later_prop

    def later(self, n: int | str) -> str:
        return str(n)

    @classmethod
    def later_cm(cls, n: int = 0) -> "Query":
        return cls()

    @staticmethod
    def later_sm(a, b=1):
        return a

    @property
    def later_prop(self) -> int:
        return 1

    @deco
    def later_deco(self, n: int) -> int:
        return n

    def later_nested(self):
        def inner(k: int) -> int:
            return k
        return inner

    def later_reader(self):
        bad: int = self.later(1)
        return self.later, self.later_deco, self.later_nested(), self.later_sm(2)

def after_all(q: Query) -> None:
    reveal_type(q.later)
    reveal_type(q.later_nested())
    q.later(b"no")
    wrong: str = q.later_cm()
)";

// The signature answer of the function or method named `name`.
const alt::UndecoratedFunction *signature_of(const ModuleAnswers &answers, std::string_view name) {
  using K = binding::KeyUndecoratedFunction;
  const binding::Bindings &b = *answers.bindings;
  for (uint32_t i = 1; i <= b.keys<K>().len(); ++i) {
    const alt::AnswerSlot<alt::UndecoratedFunction> &slot =
        answers.answers->slot<K>(Idx<K>::new_(i));
    if (slot.load() == 0) continue;
    const alt::UndecoratedFunction &f = *slot.get();
    if (b.module().code_at(f.identifier.range) == name) return &f;
  }
  return nullptr;
}

TEST(StateReuse, MethodsAfterAnEditKeepTheirSignaturesMoved) {
  const std::string generic =
      replaced(kLaterMethods, "    def later_reader(self):\n",
               "    def later_generic(self, v: T) -> T:\n        return v\n\n"
               "    def later_reader(self):\n        self.later_generic(1)\n");
  const std::pair<const char *, const char *> edits[] = {
      {"x = v + 1", "x = v + 100"},
      {"        x += 1\n", "        x += 1\n        x += 2\n"},
      {"        x += 1\n", ""},
  };
  for (const std::string &text : {std::string(kLaterMethods), generic}) {
    for (const auto &[from, to] : edits) {
      for (const bool forward : {true, false}) {
        const bool plain = text == kLaterMethods;
        SCOPED_TRACE(fmt::format("`{}` to `{}` ({}{})", from, to, forward ? "forward" : "back",
                                 plain ? "" : ", a later generic method"));
        const std::string after = replaced(text, from, to);
        TestProject project(testing::per_test_name(forward ? "later_fwd" : "later_back"));
        auto [state, fresh_state, h, earlier, edited, fresh] = edit_module(
            project, forward ? text : after, forward ? after : text, /*read_earlier=*/true);
        EXPECT_GE(fresh.seen.errors.size(), 4u);
        if (!plain) continue;
        EXPECT_EQ(edited.kept, 1u);
        // The later method's signature is the earlier one, moved: its parameter's type is the
        // very value the earlier run made, not one solved again.
        std::shared_ptr<const ModuleAnswers> now = committed_answers(*state, h);
        ASSERT_TRUE(earlier && earlier->answers && now && now->answers);
        const alt::UndecoratedFunction *was = signature_of(*earlier, "later");
        const alt::UndecoratedFunction *is = signature_of(*now, "later");
        ASSERT_TRUE(was && is);
        ASSERT_EQ(was->params.size(), 2u);
        ASSERT_EQ(is->params.size(), 2u);
        EXPECT_TRUE(is->params[1].ty().same_word(was->params[1].ty()));
        EXPECT_NE(is->identifier.range, was->identifier.range);
      }
    }
  }
}

// Fields of a class with an edited method, each assigned there in one of the ways an attribute
// is set (also declared before it, so a field wrongly kept shows), one that only a later method
// assigns, descriptors declared after it, a property whose setter is edited, a dataclass and a
// class with `__slots__`; read before and after the class, with errors on those reads.
constexpr const char *kFields = R"(from dataclasses import dataclass

class Desc:
    def __get__(self, obj: object, owner: object) -> int:
        return 1

    def __set__(self, obj: object, v: int) -> None:
        pass

class U:
    du: Desc | None = None

def early(f: "F") -> None:
    reveal_type(f.a)
    reveal_type(f.b)
    reveal_type(f.o)
    reveal_type(f.k)

class F:
    a: int | str

    def __init__(self) -> None:
        self.b = 1

    def setup(self) -> None:
        self.c = [1]
        self.t, self.u = 1, 2
        self.h = None
        self.f = 0
        self.k = 0
        self.q = 0
        self.g = 0

    def edited(self, v: int) -> int:
        self.a = 3
        self.b = "s"
        self.g = 1
        self.c += [2]
        for self.f in range(3):
            pass
        [0 for self.k in range(2)]
        with open("x") as self.h:
            pass
        self.t, m = 1, 2
        n = 1
        return v

    def nested(self) -> None:
        def inner() -> None:
            self.q = 1.0

    def other(self) -> None:
        self.o = 1

    dd = Desc()

    @property
    def p(self) -> int:
        return 1

    @p.setter
    def p(self, v: int) -> None:
        px = 1

class Late:
    def __get__(self, obj: object, owner: object) -> str:
        return ""

class G:
    dl = Late()

@dataclass
class D:
    x: int = 0
    y: str = ""

    def edited_d(self) -> None:
        z = 1

class S:
    __slots__ = ("sa", "sb")

    def __init__(self) -> None:
        self.sa = 1

    def edited_s(self) -> None:
        self.sb = 2

def later(f: F, d: D, s: S) -> None:
    reveal_type(f.b)
    reveal_type(f.c)
    reveal_type(f.f)
    reveal_type(f.k)
    reveal_type(f.h)
    reveal_type(f.t)
    reveal_type(f.u)
    reveal_type(f.q)
    reveal_type(f.g)
    reveal_type(f.o)
    reveal_type(f.p)
    reveal_type(D(1, "a"))
    reveal_type(d.y)
    reveal_type(s.sa)
    reveal_type(f.dd)
    reveal_type(U().du)
    reveal_type(G().dl)
    f.dd = "no"
    F.dd = 2
    bad: str = f.o
    worse: int = f.b
    f.p = "no"
)";

// The answer of the first field named `name`.
const ClassField *field_of(const ModuleAnswers &answers, std::string_view name) {
  using K = binding::KeyClassField;
  const binding::Bindings &b = *answers.bindings;
  for (uint32_t i = 1; i <= b.keys<K>().len(); ++i) {
    if (b.names().text(b.idx_to_key(Idx<K>::new_(i)).name) != name) continue;
    const auto &slot = answers.answers->slot<K>(Idx<K>::new_(i));
    return slot.load() == 0 ? nullptr : slot.get()->get();
  }
  return nullptr;
}

// Where each field's record says the class body wrote a descriptor, by key number.
std::vector<std::pair<std::optional<TextRange>, std::optional<TextRange>>>
descriptor_ranges(const ModuleAnswers &answers) {
  using K = binding::KeyClassField;
  std::vector<std::pair<std::optional<TextRange>, std::optional<TextRange>>> out;
  for (uint32_t i = 1; i <= answers.bindings->keys<K>().len(); ++i) {
    const auto &slot = answers.answers->slot<K>(Idx<K>::new_(i));
    const ClassField *f = slot.load() == 0 ? nullptr : slot.get()->get();
    if (f == nullptr) {
      out.emplace_back();
      continue;
    }
    const ClassFieldInner &in = f->inner();
    out.emplace_back(in.descriptor_info ? std::optional<TextRange>(in.descriptor_info->range)
                                        : std::nullopt,
                     in.descriptor_range);
  }
  return out;
}

// Each edit, forward and back, must read as a fresh state. The fields named in `kept` are the
// earlier answers themselves: the edit neither declares nor sets them.
TEST(StateReuse, FieldsAnEditCannotChangeAreKept) {
  struct Case {
    const char *name;
    const char *from;
    const char *to;
    // -1: either way; else whether the edit is kept in part.
    int kept;
    std::vector<std::string_view> kept_fields;
  };
  // A field whose type the edit changes makes the module solved whole (0); kept wrongly, it would
  // read as before.
  const Case cases[] = {
      {"sets no field", "n = 1", "n = 2", 1, {"u", "q", "o", "dd", "x", "y", "sa"}},
      {"sets no field, moving", "n = 1", "n = 10", 1, {"u", "q", "o", "x", "y", "sa"}},
      {"sets a field declared in the class body", "self.a = 3", "self.a = 4", 1, {"u", "o"}},
      {"sets a field `__init__` declares", "self.b = \"s\"", "self.b = 2.0", 1, {"u"}},
      {"changes a plain assignment", "self.g = 1", "self.g = \"one\"", 0, {}},
      {"moves an assignment to a field a later method declares",
       "self.b = \"s\"",
       "self.o = \"s\"",
       0,
       {}},
      {"removes an assignment", "        self.b = \"s\"\n", "", -1, {"u"}},
      {"changes an augmented assignment", "self.c += [2]", "self.c += [\"\"]", -1, {}},
      {"changes a `for` target", "for self.f in range(3):", "for self.f in \"abc\":", 0, {}},
      {"changes a comprehension target", "for self.k in range(2)", "for self.k in \"ab\"", 0, {}},
      {"changes a `with` target", "with open(\"x\") as", "with open(\"x\", \"rb\") as", 0, {}},
      {"changes a tuple target", "self.t, m = 1, 2", "self.t, m = \"\", 2", 0, {}},
      {"changes what a nested function sets", "self.q = 1.0", "self.q = \"a\"", 0, {}},
      {"adds a deletion", "        n = 1\n", "        del self.u\n", -1, {}},
      {"adds an annotated assignment", "        n = 1\n", "        self.u: str = \"\"\n", 0, {}},
      {"in a property's setter", "px = 1", "px = 2", 1, {"u", "o"}},
      {"in a property's setter, moving", "px = 1", "px = 10", -1, {}},
      {"in a dataclass method", "z = 1", "z = 2", 1, {"y", "u"}},
      {"sets a dataclass field", "z = 1", "self.x = \"\"", -1, {}},
      {"sets a field `__slots__` does not name", "self.sb = 2", "self.sc = 2", -1, {"sa"}},
  };

  for (const Case &c : cases) {
    for (const bool forward : {true, false}) {
      SCOPED_TRACE(fmt::format("{} ({})", c.name, forward ? "forward" : "back"));
      const std::string after = replaced(kFields, c.from, c.to);
      TestProject project(testing::per_test_name(forward ? "fields_fwd" : "fields_back"));
      auto [state, fresh_state, h, earlier, edited, fresh] = edit_module(
          project, forward ? kFields : after, forward ? after : kFields, /*read_earlier=*/true);
      EXPECT_GE(fresh.seen.errors.size(), 3u);
      if (c.kept >= 0) {
        EXPECT_EQ(edited.kept, static_cast<uint64_t>(c.kept));
      }
      if (edited.kept == 0) continue;
      std::shared_ptr<const ModuleAnswers> now = committed_answers(*state, h);
      std::shared_ptr<const ModuleAnswers> fresh_answers = committed_answers(*fresh_state, h);
      ASSERT_TRUE(earlier && earlier->answers && now && now->answers && fresh_answers &&
                  fresh_answers->answers);
      // A descriptor's place is not in what the module shows unless its access fails: a copied
      // record must hold the place it has in the new text.
      EXPECT_EQ(descriptor_ranges(*now), descriptor_ranges(*fresh_answers));
      const ClassField *union_field = field_of(*fresh_answers, "du");
      ASSERT_NE(union_field, nullptr);
      EXPECT_TRUE(union_field->inner().descriptor_range.has_value());
      for (std::string_view name : c.kept_fields) {
        SCOPED_TRACE(name);
        const ClassField *was = field_of(*earlier, name);
        ASSERT_NE(was, nullptr);
        EXPECT_EQ(field_of(*now, name), was);
      }
    }
  }
}

// A group whose passes end still changing is noted in the module's answers with its members
// of that module; a group that settles is not. The copies above rely on it.
TEST(StateReuse, GroupsThatDoNotSettleAreNoted) {
  struct Case {
    const char *name;
    const char *text;
    size_t groups;
  };
  const Case cases[] = {
      {"a recursion that settles", "def f(n):\n    return f(n - 1) if n else 0\n", 0},
      {"a function whose result wraps itself",
       "def resolve(value):\n"
       "    if isinstance(value, (list, tuple)):\n"
       "        values = (resolve(v) for v in value)\n"
       "        type_ = type(value)\n"
       "        if hasattr(type_, '_make'):\n"
       "            return type_(*values)\n"
       "        return type_(values)\n"
       "    return value\n",
       1},
      {"two of them", nullptr, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = c.text ? c.text : cases[1].text;
    if (!c.text) {
      // The same function again under another name.
      std::string other = cases[1].text;
      for (size_t at = other.find("resolve"); at != std::string::npos;
           at = other.find("resolve", at)) {
        other.replace(at, 7, "other");
      }
      text += other;
    }
    TestProject project(testing::per_test_name("unsettled"));
    std::filesystem::path mod = project.file("mod.py", text);
    std::unique_ptr<State> state = project.state(2);
    const Handle h = project.handle(mod);
    std::unique_ptr<CommittingTransaction> t =
        state->new_committable_transaction(Require::OnDemand, nullptr);
    std::vector<Handle> handles = project.handles();
    EXPECT_TRUE(t->run_internal(handles, Require::Everything).finished());
    std::shared_ptr<const ModuleAnswers> answers = t->get_answers(h);
    ASSERT_TRUE(answers && answers->answers);
    const std::vector<std::vector<alt::AnyIdx>> groups = answers->answers->unsettled_groups();
    EXPECT_EQ(groups.size(), c.groups);
    for (const std::vector<alt::AnyIdx> &g : groups) {
      EXPECT_FALSE(g.empty());
      EXPECT_TRUE(std::is_sorted(g.begin(), g.end()));
    }
  }
}

// Keystrokes in a row early in a module (a space typed at the end of a line and taken away
// again, then a longer line, a space after a body's last statement): each is kept on both sides
// of its unit and reads as fresh.
TEST(StateReuse, MovingKeystrokesInARow) {
  TestProject project(testing::per_test_name("around_row"));
  std::filesystem::path mod = project.file("mod.py", kAround);
  std::unique_ptr<State> state = project.state(2);
  const Handle h = project.handle(mod);
  (void)run(*state, project, h, {});
  std::string text = kAround;
  const std::pair<const char *, const char *> steps[] = {
      {"x = v + 1\n", "x = v + 1 \n"},  {"x = v + 1 \n", "x = v + 1\n"},
      {"y = a + 1\n", "y = a + 1  \n"}, {"x += 1\n", "x += 1 \n"},
      {"x = v + 1\n", "x = v + 12\n"},  {"y = a + 1  \n", "y = a + 1\n"},
      {"return x\n", "return x \n"},    {"return x \n", "return x\n"}};
  uint64_t kept = 0;
  for (const auto &[from, to] : steps) {
    SCOPED_TRACE(fmt::format("{} -> {}", from, to));
    text = replaced(text, from, to);
    write(mod, text);
    Outcome edited = run(*state, project, h, {mod});
    kept += edited.kept;
    std::unique_ptr<State> fresh_state = project.state(2);
    expect_same(edited.seen, run(*fresh_state, project, h, {}).seen);
  }
  EXPECT_EQ(kept, std::size(steps));
}

// Which edits qualify, and the unit each names: `[` and `]` in `before` mark the unit's
// statement (its range is the same in both texts).
struct UnitCase {
  const char *name;
  const char *before;
  const char *after;
  bool qualifies;
  // Whether the edit moves what follows the unit.
  bool moves = false;
};

const UnitCase kUnitCases[] = {
    {"top-level function body", "x = 1\n[def f():\n    return 1]\n",
     "x = 1\ndef f():\n    return 2\n", true},
    {"decorated function", "[@dec\ndef f():\n    return 1]\n", "@dec\ndef f():\n    return 2\n",
     true},
    {"method body", "class C:\n    [def m(self):\n        return 1]\n",
     "class C:\n    def m(self):\n        return 2\n", true},
    {"nested function's body", "[def f():\n    def g():\n        return 1\n    return g]\n",
     "def f():\n    def g():\n        return 2\n    return g\n", true},
    {"equal texts", "def f():\n    return 1\n", "def f():\n    return 1\n", false},
    {"length changes", "[def f():\n    return 1]\n", "def f():\n    return 12\n", true, true},
    {"a line break moves", "[def f():\n    a = 1\n    b = 2]\n", "def f():\n    a = 1;   b = 2\n",
     true, true},
    {"a line added at the end of a body", "[def f():\n    a = 1]\ndef g(): pass\n",
     "def f():\n    a = 1\n    b = 2\ndef g(): pass\n", true, true},
    {"a line removed in a method", "class C:\n    [def m(self):\n        a = 1\n        b = 2]\n",
     "class C:\n    def m(self):\n        b = 2\n", true, true},
    {"the header changes length", "def f(a):\n    return 1\n", "def f(ab):\n    return 1\n", false},
    {"a body and the next statement", "def f():\n    return 1\nx = 1\n",
     "def f():\n    return 12\nx = 12\n", false},
    {"the header", "def f(a):\n    return 1\n", "def f(b):\n    return 1\n", false},
    {"module top level", "x = 1\ndef f():\n    return 1\n", "x = 2\ndef f():\n    return 1\n",
     false},
    {"class body", "class C:\n    a = 1\n    def m(self): pass\n",
     "class C:\n    a = 2\n    def m(self): pass\n", false},
    {"method of a nested class",
     "class C:\n    class D:\n        def m(self):\n            return 1\n",
     "class C:\n    class D:\n        def m(self):\n            return 2\n", false},
    {"function under an if", "if X:\n    def f():\n        return 1\n",
     "if X:\n    def f():\n        return 2\n", false},
    {"two bodies", "def f():\n    return 1\ndef g():\n    return 1\n",
     "def f():\n    return 2\ndef g():\n    return 2\n", false},
    {"a global statement", "def f():\n    global x\n    x = 1\n",
     "def f():\n    global x\n    x = 2\n", false},
    {"a global statement appears", "def f():\n    x = 1\n    y = 2345\n",
     "def f():\n    x = 1\n    global y\n", false},
    // Blanks after a body's last statement, on its line, belong to the body.
    {"a space typed after a body's last statement", "[def f():\n    return 1]\ndef g(): pass\n",
     "def f():\n    return 1 \ndef g(): pass\n", true, true},
    {"a space taken away after a body's last statement",
     "[def f():\n    return 1 ]\ndef g(): pass\n", "def f():\n    return 1\ndef g(): pass\n", true,
     true},
    {"a tab typed after the method that ends its class",
     "class C:\n    [def m(self):\n        return 1]\nx = 1\n",
     "class C:\n    def m(self):\n        return 1\t\nx = 1\n", true, true},
    {"a space typed at the end of the text", "x = 1\n[def f():\n    return 1]",
     "x = 1\ndef f():\n    return 1 ", true, true},
    {"a blank overtyped after a body's last statement", "[def f():\n    return 1 ]\n",
     "def f():\n    return 1\t\n", true},
    {"a space typed after a one-line body", "[def f(): return 1]\nx = 1\n",
     "def f(): return 1 \nx = 1\n", true, true},
    {"a space typed after a comment line that ends a body",
     "def f():\n    return 1\n    # done\nx = 1\n", "def f():\n    return 1\n    # done \nx = 1\n",
     false},
};

TEST(StateReuse, WhichEditsQualify) {
  for (const UnitCase &c : kUnitCases) {
    SCOPED_TRACE(c.name);
    std::string before = c.before;
    std::optional<py::TextRange> marked;
    if (const size_t open = before.find('['); open != std::string::npos) {
      before.erase(open, 1);
      const size_t close = before.find(']');
      before.erase(close, 1);
      marked = py::TextRange{static_cast<TextSize>(open), static_cast<TextSize>(close)};
    }
    const PythonVersion version(3, 13, 0);
    auto old_parse = Ast::parse_with_version(before, version, py::SourceType::Python);
    auto new_parse = Ast::parse_with_version(c.after, version, py::SourceType::Python);
    std::optional<analysis::EditedUnit> unit =
        analysis::edited_unit(old_parse.parsed.module, before, new_parse.parsed.module, c.after);
    EXPECT_EQ(unit.has_value(), c.qualifies);
    if (unit && marked) {
      // The marks stand in the earlier text; the range is the new text's.
      EXPECT_EQ(unit->range.start, marked->start);
      EXPECT_EQ(unit->old_end, marked->end);
      EXPECT_EQ(static_cast<int64_t>(unit->range.end) - unit->old_end,
                static_cast<int64_t>(std::string_view(c.after).size()) -
                    static_cast<int64_t>(before.size()));
    }
    if (unit) {
      EXPECT_EQ(unit->moves, c.moves);
    }
  }
}

TEST(StateReuse, EditsReadAsAFreshState) {
  for (const Edit &edit : kEdits) {
    check_edit(edit, true);
    check_edit(edit, false);
  }
}

// Several kept edits in a row: what is kept is kept again, and still agrees.
TEST(StateReuse, KeptEditsInARow) {
  TestProject project(testing::per_test_name("reuse_row"));
  project.file("dep.py", kDep);
  std::filesystem::path mod = project.file("mod.py", kBase);
  std::unique_ptr<State> state = project.state(2);
  const Handle h = project.handle(mod);
  (void)run(*state, project, h, {});
  std::string text = kBase;
  const std::pair<const char *, const char *> steps[] = {
      {"y = x + 1", "y = x + 2"}, {"s = str(v)", "s = int(v)"}, {"y = x + 2", "y = x( 1)"},
      {"w: int", "w: str"},       {"y = x( 1)", "y = x + 1"},   {"s = int(v)", "s = str(v)"}};
  uint64_t kept = 0;
  for (const auto &[from, to] : steps) {
    SCOPED_TRACE(fmt::format("{} -> {}", from, to));
    text = replaced(text, from, to);
    write(mod, text);
    std::vector<std::filesystem::path> changed{mod};
    Outcome edited = run(*state, project, h, changed);
    kept += edited.kept;
    std::unique_ptr<State> fresh_state = project.state(2);
    expect_same(edited.seen, run(*fresh_state, project, h, {}).seen);
  }
  EXPECT_EQ(kept, std::size(steps));
}

// Edits that move the later definitions of a module other modules read: a reader holding only
// definitions before the edit keeps its results as they are; one holding a moved class or
// function, or holding what such a reader passed on, has it swapped for this run's record. What
// a reader's solutions name is read once and kept for the next such edit, as long as they are
// its solutions: a reader solved again since (`early.py` reading `Late` too) is read anew. Both
// with the readers' answers kept (the editor) and dropped after their solve (a check), and each
// step reads as a fresh state.
TEST(StateReuse, OnlyReadersHoldingMovedDefinitionsAreRewritten) {
  const std::string lib = "class Early:\n    def open(self) -> int:\n        return 1\n\n"
                          "def make_early() -> Early:\n    return Early()\n\n"
                          "def pad() -> int:\n    return 0\n\n"
                          "class Late:\n    def open(self) -> int:\n        return 2\n\n"
                          "def make_late() -> Late:\n    return Late()\n";
  const std::string moved = replaced(lib, "    return 0\n", "    x = 0\n    return x\n");
  const std::string early = "from lib import Early, make_early\n\nbox = make_early()\n"
                            "wrong: str = box.open()\n";
  const std::string early_and_late =
      early + "from lib import make_late\n\nlate = make_late()\nalso: str = late.open()\n";
  const char *const readers[][2] = {
      {"early.py", early.c_str()},
      {"late.py", "from lib import Late, make_late\n\nbox = make_late()\n"
                  "wrong: str = box.open()\n"},
      {"plain.py", "import lib\n\nwrong: str = 1\n"},
      // Holds `Late` only through what `late.py` exports.
      {"top.py", "from late import box\nfrom early import box as first\n\n"
                 "opened: str = box.open()\n"},
  };
  struct Step {
    const char *name;
    const std::string &lib;
    const std::string &early;
    uint64_t rewritten;
  };
  const Step steps[] = {
      {"definitions moved down: late.py and top.py", moved, early, 2},
      {"moved back, the others read from what was kept", lib, early, 2},
      {"early.py reads Late too, nothing moved", lib, early_and_late, 0},
      {"moved again: early.py read anew", moved, early_and_late, 3},
  };
  for (const Require require : {Require::Check, Require::Everything}) {
    SCOPED_TRACE(require == Require::Check ? "answers dropped" : "answers kept");
    TestProject project(testing::per_test_name("moved_readers"));
    const std::filesystem::path lib_path = project.file("lib.py", lib);
    for (const auto &[name, text] : readers) project.file(name, text);
    const std::filesystem::path early_path = project.root() / "early.py";
    auto solve = [&](State &in, const std::vector<std::filesystem::path> &changed) {
      std::unique_ptr<CommittingTransaction> t =
          in.new_committable_transaction(Require::OnDemand, nullptr);
      if (!changed.empty()) t->invalidate_disk(changed);
      const std::vector<Handle> handles = project.handles();
      EXPECT_TRUE(t->run_internal(handles, require).finished());
      std::vector<std::string> errors = shown_errors(t->get_errors(handles), project.root());
      std::vector<Seen> reads;
      if (require == Require::Everything) {
        for (const auto &[name, text] : readers) {
          reads.push_back(seen(*t, project.handle(project.root() / name)));
        }
      }
      const uint64_t rewritten = t->counters().relocated_modules.load();
      EXPECT_EQ(t->counters().relocations_solved_again.load(), 0u);
      in.commit_transaction(std::move(t), nullptr);
      return std::make_tuple(errors, reads, rewritten);
    };
    std::unique_ptr<State> state = project.state(2);
    (void)solve(*state, {});
    const std::string *early_now = &early;
    for (const Step &step : steps) {
      SCOPED_TRACE(step.name);
      write(lib_path, step.lib);
      std::vector<std::filesystem::path> changed{lib_path};
      if (&step.early != early_now) {
        write(early_path, step.early);
        changed.push_back(early_path);
        early_now = &step.early;
      }
      const auto [errors, reads, rewritten] = solve(*state, changed);
      EXPECT_EQ(rewritten, step.rewritten);
      std::unique_ptr<State> fresh = project.state(2);
      const auto [fresh_errors, fresh_reads, unused] = solve(*fresh, {});
      EXPECT_EQ(errors, fresh_errors);
      EXPECT_GE(errors.size(), std::size(readers));
      for (size_t i = 0; i < reads.size(); ++i) {
        SCOPED_TRACE(readers[i][0]);
        expect_same(reads[i], fresh_reads[i]);
      }
    }
  }
}

// What an editor's commit replaced stays readable while the editor holds it and is freed once
// it lets go (on the reclaiming thread), at each keystroke, kept or not; a hand-over that
// outlives the state is freed when it is dropped.
TEST(StateReuse, ReplacedAnswersAreFreedOnceLetGo) {
  TestProject project(testing::per_test_name("reclaim"));
  project.file("dep.py", kDep);
  std::filesystem::path mod = project.file("mod.py", kBase);
  std::unique_ptr<State> state = project.state(2);
  const Handle h = project.handle(mod);
  const std::vector<std::filesystem::path> changed{mod};
  (void)run(*state, project, h, {});
  auto committed_answers = [&] {
    std::unique_ptr<Transaction> t = state->new_transaction(Require::OnDemand, nullptr);
    return std::weak_ptr<const ModuleAnswers>(t->get_answers(h));
  };
  std::weak_ptr<const ModuleAnswers> earlier = committed_answers();
  ASSERT_FALSE(earlier.expired());
  const std::pair<const char *, const char *> steps[] = {
      {"y = x + 1\n", "y = x + 1 \n"},   // inside a body: kept
      {"def guess():", "def guess(): "}, // a header: solved whole
  };
  std::string text = kBase;
  uint64_t handed = 0;
  std::shared_ptr<void> spent;
  // Commits `body` as the editor does, which keeps what the commit replaced in `spent`.
  auto commit = [&](const std::string &body) {
    write(mod, body);
    std::unique_ptr<CommittingTransaction> t =
        state->new_committable_transaction(Require::OnDemand, nullptr);
    t->invalidate_disk(changed);
    EXPECT_TRUE(t->run_internal(project.handles(), Require::Everything).finished());
    TransactionTelemetry telemetry;
    (void)state->commit_transaction_downgrade(std::move(t), telemetry, &spent);
  };
  for (const auto &[from, to] : steps) {
    SCOPED_TRACE(to);
    text = replaced(text, from, to);
    commit(text);
    EXPECT_FALSE(earlier.expired()) << "freed while the editor holds it";
    spent.reset();
    handed += 1;
    EXPECT_EQ(state->wait_reclaimed(), handed);
    EXPECT_TRUE(earlier.expired()) << "held after the hand-over was let go";
    earlier = committed_answers();
  }
  commit(kBase);
  state.reset();
  EXPECT_FALSE(earlier.expired());
  spent.reset();
  EXPECT_TRUE(earlier.expired());
}

} // namespace
} // namespace torvane
