// Completion, hover and signature help right after an edit, answered from the new text solved
// only around the position (`ide::solve_around`), give what they give once the edited module
// is solved whole, and the module's whole solve never runs for them.

#include "lib/alt/types/attr_types.h"
#include "lib/lsp/wasm/editor.h"
#include "lib/state/ad_hoc_queries.h"
#include "lib/state/load.h"
#include "lib/state/lsp/ide.h"
#include "lib/state/lsp/on_demand.h"
#include "lib/state/testing/project.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace torvane::editor {
namespace {

// Checks answers read from a partly solved transaction against those of a fully solved one. Every
// test first commits a whole solve of an old text to a `State`, then opens further transactions on
// that state and gives one of them an edited text. The order there is fixed: the text is set,
// `start_epoch_on_demand` begins the epoch for the handle, and only then is the position solved or
// the export names compared. `answer` flattens a reply to a string so that two transactions can be
// compared with one equality. Where a test reads the `Step::Solutions` counter, zero shows that
// the module's whole solve did not run.
constexpr const char *kHelpers = "VALUE = 3\n"
                                 "def helper(a: int, b: str = '') -> list[int]: ...\n"
                                 "class Box:\n"
                                 "    def __init__(self, n: int) -> None:\n"
                                 "        self.n = n\n"
                                 "    def size(self) -> int:\n"
                                 "        return self.n\n";

enum class Ask : uint8_t { Completion, Hover, SignatureHelp };

// What a request answers, as one text to compare.
std::string answer(Transaction &t, const Handle &h, uint32_t offset, Ask ask,
                   const ThreadPool &pool) {
  // Stays empty when hover or signature help finds nothing, so a failed request compares as an
  // empty text instead of stopping the test.
  std::string out;
  switch (ask) {
  case Ask::Completion:
    // Items are written in the order they come back, so two lists that hold the same items in
    // another order also compare as different.
    for (const RankedCompletion &r : completion(t, h, offset, CompletionOptions{}, pool)) {
      // One line per item: label, kind as a number, detail, label description, then rank class
      // after the bar. `Box 7 type[Box]` in a case below therefore pins the label, the kind and
      // the detail together. A missing detail or description prints as `-`, which keeps it apart
      // from an empty one.
      out += fmt::format("{} {} {} {}|{}{}\n", r.item.label, static_cast<int>(r.item.kind),
                         r.item.detail.value_or("-"), r.item.label_description.value_or("-"),
                         r.rank_class, r.is_incompatible ? " incompatible" : "");
    }
    break;
  case Ask::Hover:
    if (auto hover = get_hover_with_verbosity(t, h, offset, 0, false)) out = hover->contents;
    break;
  case Ask::SignatureHelp:
    if (auto help = signature_help(t, h, offset)) {
      // A signature without an active parameter prints 99, which keeps it apart from one whose
      // first parameter, index 0, is active.
      for (const SignatureInformation &s : help->signatures)
        out += fmt::format("{} [{}]\n", s.label, s.active_parameter.value_or(99));
      // Written whenever help exists, even with no signatures, so an empty help still differs from
      // no help at all.
      out += fmt::format("active {}", help->active_signature);
    }
    break;
  }
  return out;
}

// Gives the transaction one in-memory file under `path`. The tests build their handle with
// `ModulePath::memory` on the same path, so the handle names this text and not the file on disk.
// It has to run before the epoch or the solve that is to see the text.
void set_text(Transaction &t, const std::filesystem::path &path, const std::string &text) {
  std::vector<std::pair<std::filesystem::path, SharedContents>> memory;
  memory.emplace_back(path, std::make_shared<const FileContents>(FileContents::source(text)));
  t.set_memory(std::move(memory));
}

// One edit and one request on `main.py`; `helpers.py` always holds `kHelpers`, so a case may
// import from it without declaring it.
struct Case {
  const char *name;
  // Serves both as the file on disk and as the in-memory text of the committed solve, so the only
  // difference a request meets is the step from here to `after`.
  const char *before;
  // The edited text; `^` marks the request's position and is not part of it.
  const char *after;
  // Selects the request `answer` makes, and with it the format `expect` has to match.
  Ask ask;
  // A text the answer must hold, so that two empty answers do not pass.
  const char *expect;
};

// `expect` is looked for as a substring of the flattened answer, so it should be a text the old
// module could not give where the case is about a changed type. In the case that turns `return 1`
// into `return 'one'`, `Literal['one']` can only come from the new body; a stale list would hold
// the type of 1. A new case needs exactly one `^` in `after`, since only the first is removed and
// a second would stay in the Python text.
const Case kCases[] = {
    {"attribute of a local defined above in the edited function",
     "from helpers import Box\ndef f(n: int):\n    return n\n",
     "from helpers import Box\ndef f(n: int):\n    b = Box(n)\n    b.^\n    return n\n",
     Ask::Completion, "size"},
    {"attribute of a parameter", "def f(n: int, s: str):\n    pass\n",
     "def f(n: int, s: str):\n    s.^\n    pass\n", Ask::Completion, "upper"},
    {"attribute of an imported module", "import helpers\ndef f():\n    pass\n",
     "import helpers\ndef f():\n    helpers.^\n    pass\n", Ask::Completion, "helper"},
    {"attribute of self in a method of a class whose other methods assign fields",
     "class C:\n    def __init__(self) -> None:\n        self.items: list[int] = []\n"
     "    def m(self):\n        pass\n",
     "class C:\n    def __init__(self) -> None:\n        self.items: list[int] = []\n"
     "    def m(self):\n        self.^\n        pass\n",
     Ask::Completion, "items"},
    // Names in scope whose answers nothing around the position reads: their types are
    // solved for the list, as the whole solve gives them.
    {"a renamed local completed beside an imported class nothing solved reads",
     "from helpers import Box\ndef f():\n    x = 0\n    return x\n",
     "from helpers import Box\ndef f():\n    x_total = 0\n    x^\n    return x_total\n",
     Ask::Completion, "Box 7 type[Box]"},
    {"a module-level name the edited function does not read",
     "from helpers import VALUE\nlimit = VALUE * 2\ndef f():\n    pass\n",
     "from helpers import VALUE\nlimit = VALUE * 2\ndef f():\n    li^\n    pass\n", Ask::Completion,
     "limit 6 Literal[6]"},
    {"hover on a name typed in the edit", "def f(n: int):\n    return n\n",
     "def f(n: int):\n    total = [n] * 3\n    return tot^al\n", Ask::Hover, "list[int]"},
    {"hover on a module name whose type its first use in another function gives",
     "items = []\ndef fill():\n    items.append(1)\ndef g():\n    pass\n",
     "items = []\ndef fill():\n    items.append(1)\ndef g():\n    x = it^ems\n    pass\n",
     Ask::Hover, "int"},
    {"signature help inside a new call", "from helpers import helper\ndef f():\n    pass\n",
     "from helpers import helper\ndef f():\n    helper(1, ^)\n    pass\n", Ask::SignatureHelp,
     "b: str"},
    {"signature help of a method called at the top level",
     "from helpers import Box\nbox = Box(1)\n",
     "from helpers import Box\nbox = Box(1)\nbox.size(^)\n", Ask::SignatureHelp, "size"},
    // The attributes of a class of the edited module, the edit inside one method's body:
    // the position lies in text the edit kept.
    {"attributes of self, the edit in another method keeping its type",
     "class C:\n    def a(self):\n        return 1\n    def b(self):\n        return self.a()\n",
     "class C:\n    def a(self):\n        y = 0\n        return 1\n    def b(self):\n"
     "        return self.^a()\n",
     Ask::Completion, "a"},
    {"attributes of self, the edit changing another method's return type",
     "class C:\n    def a(self):\n        return 1\n    def b(self):\n        return self.a()\n",
     "class C:\n    def a(self):\n        return 'one'\n    def b(self):\n"
     "        return self.^a()\n",
     Ask::Completion, "Literal['one']"},
    {"attributes of self, the edit assigning a new attribute",
     "class C:\n    def a(self):\n        return 1\n    def b(self):\n        return self.a()\n",
     "class C:\n    def a(self):\n        self.extra = 1\n        return 1\n    def b(self):\n"
     "        return self.^a()\n",
     Ask::Completion, "extra"},
    {"attributes of self, the edit changing the type of an attribute its method assigns",
     "class C:\n    def __init__(self):\n        self.v = 1\n    def b(self):\n"
     "        return self.v\n",
     "class C:\n    def __init__(self):\n        self.v = ''\n    def b(self):\n"
     "        return self.^v\n",
     Ask::Completion, "str"},
    {"attributes of a subclass, the edit in a method of its base",
     "class B:\n    def a(self):\n        return 1\nclass C(B):\n    def b(self):\n"
     "        return self.a()\n",
     "class B:\n    def a(self):\n        return [1]\nclass C(B):\n    def b(self):\n"
     "        return self.^a()\n",
     Ask::Completion, "list[int]"},
    {"attributes of self, whose method returns what an edited function returns",
     "def f():\n    return 1\nclass C:\n    def b(self):\n        return f()\n"
     "    def c(self):\n        return self.b()\n",
     "def f():\n    return ''\nclass C:\n    def b(self):\n        return f()\n"
     "    def c(self):\n        return self.^b()\n",
     Ask::Completion, "Literal['']"},
    {"attributes of self, whose method returns what an edited method of another class returns",
     "class K:\n    def m(self):\n        return 1\nclass C:\n    def b(self):\n"
     "        return K().m()\n    def c(self):\n        return self.b()\n",
     "class K:\n    def m(self):\n        return b''\nclass C:\n    def b(self):\n"
     "        return K().m()\n    def c(self):\n        return self.^b()\n",
     Ask::Completion, "Literal[b'']"},
    {"attributes of self where an argument is expected, the edit in another method",
     "def g(n: int) -> None: ...\nclass C:\n    def a(self):\n        return 1\n"
     "    def b(self):\n        g(self.a)\n    def c(self) -> int:\n        return 0\n",
     "def g(n: int) -> None: ...\nclass C:\n    def a(self):\n        y = 0\n        return 1\n"
     "    def b(self):\n        g(self.^a)\n    def c(self) -> int:\n        return 0\n",
     Ask::Completion, "incompatible"},
    {"attributes of self, the edit moving the methods after it",
     "class C:\n    def a(self):\n        return 1\n    def b(self):\n        return self.a()\n"
     "    def c(self) -> str:\n        return ''\n",
     "class C:\n    def a(self):\n\n        x = [0]\n        return 1\n    def b(self):\n"
     "        return self.^a()\n    def c(self) -> str:\n        return ''\n",
     Ask::Completion, "c"},
    // The edit inside a top-level function's body.
    {"attributes of self, the edit in a function keeping its type",
     "def f():\n    return 1\nclass C:\n    def b(self):\n        return f()\n"
     "    def c(self):\n        return self.b()\n",
     "def f():\n    y = 2\n    return 1\nclass C:\n    def b(self):\n        return f()\n"
     "    def c(self):\n        return self.^b()\n",
     Ask::Completion, "Literal[1]"},
    {"attributes of self, the edit in a function whose body assigns an attribute",
     "class C:\n    def b(self):\n        return 1\ndef f(c: C):\n    c.extra = 1\n"
     "def g(c: C):\n    return c.b()\n",
     "class C:\n    def b(self):\n        return 1\ndef f(c: C):\n    c.extra = ''\n"
     "def g(c: C):\n    return c.^b()\n",
     Ask::Completion, "b"},
    {"attributes of self, the edit in a decorated function",
     "import functools\n@functools.cache\ndef f():\n    return 1\nclass C:\n"
     "    def b(self):\n        return f()\n    def c(self):\n        return self.b()\n",
     "import functools\n@functools.cache\ndef f():\n    return ''\nclass C:\n"
     "    def b(self):\n        return f()\n    def c(self):\n        return self.^b()\n",
     Ask::Completion, "str"},
    {"attributes of self, the edit in a function that defines a class",
     "def f():\n    class K:\n        def m(self):\n            return 1\n    return K()\n"
     "class C:\n    def b(self):\n        return f().m()\n    def c(self):\n"
     "        return self.b()\n",
     "def f():\n    class K:\n        def m(self):\n            return ''\n    return K()\n"
     "class C:\n    def b(self):\n        return f().m()\n    def c(self):\n"
     "        return self.^b()\n",
     Ask::Completion, "Literal['']"},
    {"attributes of self, the edit moving the class after the function",
     "def f():\n    return 1\nclass C:\n    def b(self):\n        return f()\n"
     "    def c(self):\n        return self.b()\n",
     "def f():\n\n    z = [1, 2]\n    return 1\nclass C:\n    def b(self):\n        return f()\n"
     "    def c(self):\n        return self.^b()\n",
     Ask::Completion, "Literal[1]"},
};

// An `ASSERT` that fails leaves the whole test, so later cases do not run; a failed `EXPECT` lets
// the loop go on. The trace with the case's name tells which one failed.
TEST(OnDemand, RequestsAfterAnEditAnswerAsAfterTheWholeSolve) {
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    // Project and state are made anew for each case, so a solve committed for one case cannot feed
    // the answers of the next.
    testing::TestProject project("on_demand_requests");
    project.file("helpers.py", kHelpers);
    const std::filesystem::path main = project.file("main.py", c.before);
    std::unique_ptr<State> state = project.state(2);
    const Handle h = project.config()->handle_from_module_path(ModulePath::memory(main));
    {
      // The block limits `t` to the commit: it is moved from at the end, and nothing after the
      // block can use it by mistake.
      std::unique_ptr<CommittingTransaction> t =
          state->new_committable_transaction(Require::OnDemand, nullptr);
      set_text(*t, main, c.before);
      // Solved with `Require::Everything`, so that the state holds finished results of the old
      // text. Without this commit the requests below would run on a first load and not after an
      // edit.
      ASSERT_TRUE(t->run_internal(std::vector<Handle>{h}, Require::Everything).finished());
      state->commit_transaction(std::move(t));
    }
    std::string after = c.after;
    const size_t marker = after.find('^');
    // Stops a case without a marker here: `npos` passed to `erase` would throw, and it is no
    // usable offset.
    ASSERT_NE(marker, std::string::npos);
    // With the marker gone, its index is the offset of the character that followed it. For the
    // hover on `tot^al` the first two lines take 15 and 20 characters and `    return tot` another
    // 14, so the offset is 49, inside `total`, which spans 46 to 51.
    after.erase(marker, 1);
    const auto offset = static_cast<uint32_t>(marker);

    // Starts from the committed old solve and is never committed itself, so the edit stays out of
    // the state that the second transaction starts from.
    std::unique_ptr<Transaction> on_demand = state->new_transaction(Require::OnDemand, nullptr);
    set_text(*on_demand, main, after);
    on_demand->start_epoch_on_demand(std::vector<Handle>{h});
    // Must come before the request: it solves what the position needs in the new text, and a false
    // result means there is nothing to compare.
    ASSERT_TRUE(ide::solve_around(*on_demand, h, offset));
    const std::string early = answer(*on_demand, h, offset, c.ask, state->threads());
    // Read after the answer, so a whole solve started by the request itself would be counted too,
    // not just one started by `solve_around`.
    EXPECT_EQ(on_demand->counters().steps_run(Step::Solutions), 0u);
    // The answer is already a plain string, so the transaction can go before the second one opens;
    // neither sees the other's work.
    on_demand.reset();

    // The reference: the same edited text on the same committed state, this time solved whole
    // before the same request is made.
    std::unique_ptr<Transaction> whole = state->new_transaction(Require::OnDemand, nullptr);
    set_text(*whole, main, after);
    ASSERT_TRUE(whole->run_internal(std::vector<Handle>{h}, Require::Everything).finished());
    const std::string late = answer(*whole, h, offset, c.ask, state->threads());

    // Tested on the reference answer only. Together with the equality below it holds for the early
    // answer as well, and a wrong `expect` shows up apart from a wrong early answer.
    EXPECT_NE(late.find(c.expect), std::string::npos) << late;
    EXPECT_EQ(early, late);
  }
}

// The attribute list of a class of the edited module is read from the earlier solve when the
// edit lies inside one method's body and what that method gives others is unchanged.
TEST(OnDemand, AttributeListsComeFromTheEarlierSolveWhereItStands) {
  testing::TestProject project("on_demand_attributes");
  // The edits go between `head` and `tail`, inside the body of `a`. The request sits in `b`, in
  // text that the edits leave alone but may move.
  const std::string head = "class C:\n    def a(self):\n";
  const std::string tail = "    def b(self):\n        return self.a()\n";
  const std::string before = head + "        x = 0\n        return 1\n" + tail;
  const std::filesystem::path main = project.file("main.py", before);
  std::unique_ptr<State> state = project.state(1);
  const Handle h = project.config()->handle_from_module_path(ModulePath::memory(main));
  {
    std::unique_ptr<CommittingTransaction> t =
        state->new_committable_transaction(Require::OnDemand, nullptr);
    set_text(*t, main, before);
    ASSERT_TRUE(t->run_internal(std::vector<Handle>{h}, Require::Everything).finished());
    state->commit_transaction(std::move(t));
  }
  // The first two edits add an unused local and a trailing space, which leave the type of `a` and
  // the attributes of `C` as they were. The next two change the return type and assign a new
  // attribute `z`, and the last adds a line outside every method; for these no earlier list may be
  // handed out.
  struct Edit {
    std::string after;
    // Whether `attributes_after_edit` is to return a list; an empty optional is the expected
    // result for the other edits, not an error.
    bool earlier;
  } edits[] = {
      {head + "        x = 0\n        y = 0\n        return 1\n" + tail, true},
      {head + "        x = 0 \n        return 1\n" + tail, true},
      {head + "        x = 0\n        return ''\n" + tail, false},
      {head + "        x = 0\n        self.z = 1\n        return 1\n" + tail, false},
      {before + "x = 1\n", false},
  };
  for (const Edit &e : edits) {
    SCOPED_TRACE(e.after);
    const std::string &after = e.after;
    // The last `self.` is the one in `b`, even for the edit that puts `self.z` into `a`; `def
    // b(self):` does not match because no dot follows. In `before` it is at 89, and the first
    // edit's 14 added characters move it to 103.
    const auto self_at = static_cast<uint32_t>(after.rfind("self."));
    std::unique_ptr<Transaction> t = state->new_transaction(Require::OnDemand, nullptr);
    set_text(*t, main, after);
    t->start_epoch_on_demand(std::vector<Handle>{h});
    // Solving around the receiver comes first, as the type trace read next belongs to this new
    // text and not to the committed one.
    ASSERT_TRUE(ide::solve_around(*t, h, self_at));
    // The range covers the four letters of `self` without the dot, for example 103 to 107 after
    // the first edit. The traced type is the receiver whose attributes are asked for.
    std::optional<Type> self = ide::get_type_trace(*t, h, TextRange{self_at, self_at + 4});
    ASSERT_TRUE(self.has_value());
    std::optional<AttributesAgainst> early =
        AdHocQueries(*t, h).attributes_after_edit("test", *self, std::nullopt);
    EXPECT_EQ(early.has_value(), e.earlier);
    // Skips the edits that expect no list, and keeps a wrongly empty result from being
    // dereferenced after the `EXPECT` has failed.
    if (early) {
      std::vector<std::string> names;
      for (const alt::AttrInfo &info : early->infos) names.emplace_back(info.name.view());
      // The class's own members first, then what it inherits from `object`.
      ASSERT_GE(names.size(), 2u);
      // Only the first two names are compared in order; the size check before it keeps `begin() +
      // 2` within the vector.
      EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 2),
                (std::vector<std::string>{"a", "b"}));
      EXPECT_NE(std::find(names.begin(), names.end(), "__repr__"), names.end());
    }
    // Holds for the refused edits too: finding that the earlier list does not stand must not set
    // off the whole solve.
    EXPECT_EQ(t->counters().steps_run(Step::Solutions), 0u);
  }
}

// The same for an edit inside a top-level function's body: the earlier list stands when the
// function's type comes out as before.
TEST(OnDemand, AttributeListsAfterAnEditOfAFunctionBody) {
  testing::TestProject project("on_demand_function_body");
  // `a` returns what `f` returns, so a change of the type of `f` reaches the attribute list of `C`
  // although no text of the class changes.
  const std::string tail = "class C:\n    def a(self):\n        return f()\n    def b(self):\n"
                           "        return self.a()\n";
  const std::string before = "def f():\n    x = 0\n    return 1\n" + tail;
  const std::filesystem::path main = project.file("main.py", before);
  std::unique_ptr<State> state = project.state(1);
  const Handle h = project.config()->handle_from_module_path(ModulePath::memory(main));
  {
    std::unique_ptr<CommittingTransaction> t =
        state->new_committable_transaction(Require::OnDemand, nullptr);
    set_text(*t, main, before);
    ASSERT_TRUE(t->run_internal(std::vector<Handle>{h}, Require::Everything).finished());
    state->commit_transaction(std::move(t));
  }
  // What counts is the type `f` comes out with, not how much of its body changed. A new local,
  // another value for `x` and an added `x += 1` still return 1, so the list stands; returning
  // `'one'` or `[x]` changes the type, and the list is refused.
  struct Edit {
    std::string after;
    bool earlier;
  } edits[] = {
      {"def f():\n    x = 0\n    y = x\n    return 1\n" + tail, true},
      {"def f():\n    x = 7\n    return 1\n" + tail, true},
      {"def f():\n    x = 0\n    return 'one'\n" + tail, false},
      {"def f():\n    x = 0\n    x += 1\n    return 1\n" + tail, true},
      {"def f():\n    x = 0\n    return [x]\n" + tail, false},
  };
  for (const Edit &e : edits) {
    SCOPED_TRACE(e.after);
    const std::string &after = e.after;
    // `f` has no `self.`, so the last match is the call in `b`, shifted by however many characters
    // the edit adds to the function above it.
    const auto self_at = static_cast<uint32_t>(after.rfind("self."));
    std::unique_ptr<Transaction> t = state->new_transaction(Require::OnDemand, nullptr);
    set_text(*t, main, after);
    t->start_epoch_on_demand(std::vector<Handle>{h});
    ASSERT_TRUE(ide::solve_around(*t, h, self_at));
    std::optional<Type> self = ide::get_type_trace(*t, h, TextRange{self_at, self_at + 4});
    ASSERT_TRUE(self.has_value());
    // The traced `self` comes from the new text, while the list asked for describes the committed
    // solve; the call has a value only when the two still agree.
    std::optional<AttributesAgainst> early =
        AdHocQueries(*t, h).attributes_after_edit("test", *self, std::nullopt);
    EXPECT_EQ(early.has_value(), e.earlier);
    // Comparing the new type of `f` with the old one must itself get by without solving the whole
    // module.
    EXPECT_EQ(t->counters().steps_run(Step::Solutions), 0u);
  }
}

// Another buffer changed since the last solve (its edit's solve never committed): what the
// class's methods read of it may differ, so the list is made on the new texts.
TEST(OnDemand, AttributeListsAfterAnotherBufferChangedAreMadeAgain) {
  testing::TestProject project("on_demand_other_buffer");
  const std::filesystem::path helpers = project.file("helpers.py", "def h():\n    return 1\n");
  // `b` returns the imported `h()`, so its type depends on the other file, while `a`, where the
  // edit falls, is read by neither `b` nor `c`. The edit of `main.py` alone would thus leave the
  // list as it was.
  const std::string before = "from helpers import h\nclass C:\n    def a(self):\n"
                             "        x = 0\n        return 1\n    def b(self):\n"
                             "        return h()\n    def c(self):\n        return self.b()\n";
  const std::filesystem::path main = project.file("main.py", before);
  std::unique_ptr<State> state = project.state(1);
  const Handle h = project.config()->handle_from_module_path(ModulePath::memory(main));
  {
    std::unique_ptr<CommittingTransaction> t =
        state->new_committable_transaction(Require::OnDemand, nullptr);
    // Only `main.py` is set in memory here, so the committed types rest on the project's
    // `helpers.py`, where `h` returns 1.
    set_text(*t, main, before);
    ASSERT_TRUE(t->run_internal(std::vector<Handle>{h}, Require::Everything).finished());
    state->commit_transaction(std::move(t));
  }
  std::string after = before;
  // Replaces five characters with five, so no offset moves and the type of `a` stays the same. A
  // difference in the answer can then come only from the other buffer.
  after.replace(after.find("x = 0"), 5, "x = 2");
  // Adding 5 steps over `self.`, which puts the request right after the dot, at the `b` of
  // `self.b()`.
  const auto offset = static_cast<uint32_t>(after.rfind("self.") + 5);
  // Both buffers go in with one `set_memory` call, so the epoch starts with the two new texts
  // together.
  std::vector<std::pair<std::filesystem::path, SharedContents>> memory;
  memory.emplace_back(
      helpers, std::make_shared<const FileContents>(FileContents::source("def h():\n"
                                                                         "    return ''\n")));
  memory.emplace_back(main, std::make_shared<const FileContents>(FileContents::source(after)));

  std::unique_ptr<Transaction> on_demand = state->new_transaction(Require::OnDemand, nullptr);
  // Passed without a move because the whole solve below needs the same list again.
  on_demand->set_memory(memory);
  on_demand->start_epoch_on_demand(std::vector<Handle>{h});
  ASSERT_TRUE(ide::solve_around(*on_demand, h, offset));
  const std::string early = answer(*on_demand, h, offset, Ask::Completion, state->threads());
  on_demand.reset();

  std::unique_ptr<Transaction> whole = state->new_transaction(Require::OnDemand, nullptr);
  whole->set_memory(memory);
  ASSERT_TRUE(whole->run_internal(std::vector<Handle>{h}, Require::Everything).finished());
  const std::string late = answer(*whole, h, offset, Ask::Completion, state->threads());
  // Only the new `helpers.py` returns an empty string; a list kept from the committed solve would
  // still show the type of 1 for `b`.
  EXPECT_NE(late.find("Literal['']"), std::string::npos) << late;
  EXPECT_EQ(early, late);
}

// Names that come or go are what the requests' early answers cannot take: they wait then.
TEST(OnDemand, ExportNamesCompareByText) {
  testing::TestProject project("on_demand_exports");
  const std::string before = "def f():\n    pass\nx = 1\n";
  const std::filesystem::path main = project.file("main.py", before);
  std::unique_ptr<State> state = project.state(1);
  const Handle h = project.config()->handle_from_module_path(ModulePath::memory(main));
  {
    std::unique_ptr<CommittingTransaction> t =
        state->new_committable_transaction(Require::OnDemand, nullptr);
    set_text(*t, main, before);
    ASSERT_TRUE(t->run_internal(std::vector<Handle>{h}, Require::Everything).finished());
    state->commit_transaction(std::move(t));
  }
  // The first edit changes only a body, and the second moves the lines and gives `x` another type;
  // both keep the names `f` and `x`. Adding `z`, or turning `f` into `g`, changes the set, so the
  // result must be false.
  struct Edit {
    const char *after;
    bool same;
  } edits[] = {
      {"def f():\n    y = 2\n    return y\nx = 1\n", true},
      {"\n\ndef f():\n    pass\nx = 'moved'\n", true},
      {"def f():\n    pass\nx = 1\nz = 2\n", false},
      {"def g():\n    pass\nx = 1\n", false},
  };
  for (const Edit &e : edits) {
    SCOPED_TRACE(e.after);
    // Gets no text of its own, so it stands for the module as last committed; `now` holds the
    // edit.
    std::unique_ptr<Transaction> committed = state->new_transaction(Require::OnDemand, nullptr);
    std::unique_ptr<Transaction> now = state->new_transaction(Require::OnDemand, nullptr);
    set_text(*now, main, e.after);
    // No `solve_around` follows: the names must be comparable as soon as the epoch has started.
    now->start_epoch_on_demand(std::vector<Handle>{h});
    // Compared as optionals, so an empty result fails for both kinds of edit and cannot pass for
    // false.
    EXPECT_EQ(ide::same_export_names(*now, *committed, h), std::optional<bool>(e.same));
  }
}

} // namespace
} // namespace torvane::editor
