// Import cycles analysed from many workers at once: no deadlock, every module finished, and
// the same diagnostics in the same order whatever the number of threads.

#include "lib/state/handle.h"
#include "lib/state/internal/answer_lookup.h"
#include "lib/state/testing/project.h"
#include "util/lock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

namespace torvane {
namespace {

using testing::check_committed;
using testing::CheckOutcome;
using testing::shown_errors;
using testing::TestProject;

// A ring of `n` modules: each star-imports the next, and the last the first, so binding one
// module reads the export tables of all the others.
void write_ring(TestProject &project, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const size_t next = (i + 1) % n;
    project.file(fmt::format("ring/m{}.py", i),
                 fmt::format("from ring.m{0} import *\nfrom ring.m{0} import f{0}\n\n"
                             "def f{1}(x: int) -> int:\n    return f{0}(x) + 1\n",
                             next, i));
  }
  project.file("ring/__init__.py", "");
}

TEST(StateConcurrency, ImportCyclesFinishOnEightWorkers) {
  for (size_t n : {size_t{2}, size_t{50}}) {
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE(fmt::format("ring of {}, round {}", n, round));
      TestProject project(fmt::format("state_ring_{}", n));
      write_ring(project, n);
      std::unique_ptr<State> state = project.state(8);
      CheckOutcome outcome = check_committed(*state, project);
      // Each module of the ring and the package reached Solutions exactly once.
      EXPECT_EQ(outcome.ran(Step::Solutions), n + 1);
      std::unique_ptr<Transaction> t = state->new_transaction(Require::OnDemand, nullptr);
      for (const Handle &h : project.handles()) {
        EXPECT_NE(t->get_solutions(h), nullptr) << h.debug();
        // Every module of the ring depends on the next one, so each has a dependant.
        if (h.path().as_path().filename() != "__init__.py") {
          EXPECT_FALSE(t->get_rdeps(h).is_empty()) << h.debug();
        }
      }
    }
  }
}

// Two workers demanding each other's exports directly, without the run loop.
TEST(StateConcurrency, TwoThreadsDemandEachOthersExports) {
  TestProject project("state_pair");
  write_ring(project, 2);
  std::vector<Handle> handles = project.handles();
  handles.pop_back(); // the package
  // A run over an unrelated module prepares the standard-library tables.
  const Handle solo = project.handle(project.file("solo.py", "x = 1\n"));
  // Repetition hunts for a deadlock by timing; ThreadSanitizer sees every lock order in one
  // round, and each round rebuilds the standard-library tables, slow under the sanitizer.
#if defined(__SANITIZE_THREAD__)
  constexpr int kRounds = 3;
#else
  constexpr int kRounds = 20;
#endif
  for (int round = 0; round < kRounds; ++round) {
    std::unique_ptr<State> state = project.state(std::nullopt);
    std::unique_ptr<Transaction> t = state->new_transaction(Require::Check, nullptr);
    ASSERT_TRUE(t->run_internal(std::span(&solo, 1), Require::Check).finished());
    std::vector<ModuleRef> records;
    for (const Handle &h : handles) records.push_back(t->get_module_ex(h, Require::Check).first);
    std::thread a([&] { t->demand(records[0], Step::Answers); });
    std::thread b([&] { t->demand(records[1], Step::Answers); });
    a.join();
    b.join();
    for (const ModuleRef &r : records) {
      EXPECT_EQ(r->state.steps.last(), std::optional<Step>(Step::Answers));
    }
  }
}

TEST(StateConcurrency, SameDiagnosticsWithOneAndEightThreads) {
  TestProject project("state_determinism");
  write_ring(project, 12);
  project.file("broken.py", "from ring.m3 import f3\ndef g(:\n    pass\n");
  project.file("missing.py", "import ring.m0\nx = (\n");
  project.file("deep/__init__.py", "from deep.inner import *\n");
  project.file("deep/inner.py", "from deep import *\nvalue = 1\n");
  std::vector<std::string> expected;
  for (size_t threads : {size_t{1}, size_t{8}, size_t{8}}) {
    SCOPED_TRACE(fmt::format("{} threads", threads));
    std::unique_ptr<State> state = project.state(threads);
    CheckOutcome outcome = check_committed(*state, project);
    ASSERT_FALSE(outcome.errors.empty());
    if (expected.empty()) {
      expected = outcome.errors;
    } else {
      EXPECT_EQ(outcome.errors, expected);
    }
  }
}

// Readers that take modules' parses while eight workers bind them, each keeping the first tree
// it gets of every module to the end: the binder takes a tree over only from its last holder,
// so every tree a reader holds keeps its string annotation, and every module is checked alike.
TEST(StateConcurrency, ReadersOfTheParsesNeverSeeTheBinderWriteThem) {
  TestProject project("state_parse_readers");
  const Handle solo = project.handle(project.file("solo.py", "y = 1\n"));
  std::vector<Handle> handles;
  for (size_t i = 0; i < 40; ++i) {
    handles.push_back(project.handle(project.file(
        fmt::format("m{}.py", i),
        fmt::format("x: \"int\" = 1\nfrom m{} import *\nz{}: str = x\n", (i + 1) % 40, i))));
  }
  std::unique_ptr<State> state = project.state(8);
  std::unique_ptr<Transaction> t = state->new_transaction(Require::OnDemand, nullptr);
  // A run over another module prepares the standard-library tables.
  ASSERT_TRUE(t->run_internal(std::span(&solo, 1), Require::Check).finished());
  std::atomic<bool> done{false};
  std::vector<std::vector<std::shared_ptr<const py::Parsed>>> held(
      2, std::vector<std::shared_ptr<const py::Parsed>>(handles.size()));
  std::vector<std::thread> readers;
  for (size_t r = 0; r < held.size(); ++r) {
    readers.emplace_back([&, r] {
      while (!done.load(std::memory_order_acquire)) {
        for (size_t i = r; i < handles.size(); i += held.size()) {
          if (held[r][i]) continue;
          held[r][i] = t->get_ast(handles[i]);
        }
      }
    });
  }
  ASSERT_TRUE(t->run_internal(handles, Require::Check).finished());
  done.store(true, std::memory_order_release);
  for (std::thread &reader : readers) reader.join();
  for (const auto &trees : held) {
    for (const std::shared_ptr<const py::Parsed> &tree : trees) {
      if (!tree) continue;
      const py::ModModule &module = tree->module;
      ASSERT_EQ(module.body.size(), 3u);
      EXPECT_TRUE(module.body[0].as<py::StmtAnnAssign>().annotation.is<py::ExprStringLiteral>());
    }
  }
  for (const Handle &h : handles) {
    ModuleRef m = t->own_record(h);
    ASSERT_TRUE(m);
    std::optional<error::ModuleDiagnostics> errors = LiveStateReader(m->state).solve_errors();
    ASSERT_TRUE(errors.has_value());
    // `z: str = x` with `x: int`, in every module alike.
    EXPECT_EQ(errors->size(), 1u) << h.module().as_str();
  }
}

// On several workers the run's files are loaded, parsed and given their export tables while
// the standard-library table is still being built; each is still queued once, solved once and
// reported as on one thread.
TEST(StateConcurrency, FilesStartedWhileTheStandardTableIsBuiltAreCheckedOnce) {
  TestProject project("state_started_early");
  write_ring(project, 6);
  constexpr size_t kLeaves = 40;
  for (size_t i = 0; i < kLeaves; ++i) {
    project.file(fmt::format("leaf{}.py", i),
                 fmt::format("from ring.m{0} import f{0}\nv: str = f{0}(1)\ndef g(:\n", i % 6));
  }
  const size_t modules = project.handles().size();
  ASSERT_EQ(modules, kLeaves + 7);
  std::vector<std::string> expected;
  for (size_t threads : {size_t{1}, size_t{8}, size_t{8}}) {
    SCOPED_TRACE(fmt::format("{} threads", threads));
    std::unique_ptr<State> state = project.state(threads);
    CheckOutcome outcome = check_committed(*state, project);
    EXPECT_EQ(outcome.stats.queued_count, modules);
    EXPECT_EQ(outcome.ran(Step::Solutions), modules);
    // Each leaf's two parse errors (found while parsing) and its mistyped assignment.
    EXPECT_EQ(outcome.errors.size(), 3 * kLeaves);
    if (expected.empty()) {
      expected = outcome.errors;
    } else {
      EXPECT_EQ(outcome.errors, expected);
    }
  }
}

// Checked modules that every other checked module reads: a worker that takes one off the queue
// while another worker binds it for a reader moves on, and the module is still solved exactly
// once per run, with the diagnostics of one thread.
TEST(StateConcurrency, SharedCheckedModulesAreSolvedOnceWhoeverBindsThem) {
  TestProject project("state_shared_hubs");
  constexpr int kHubs = 6;
  constexpr int kUsers = 40;
  for (int h = 0; h < kHubs; ++h) {
    std::string text;
    for (int f = 0; f < 30; ++f) text += fmt::format("def f{}(x: int) -> int:\n    return x\n", f);
    project.file(fmt::format("hub{}.py", h), text);
  }
  for (int u = 0; u < kUsers; ++u) {
    std::string text;
    for (int h = 0; h < kHubs; ++h) text += fmt::format("from hub{} import f{}\n", h, u % 30);
    for (int h = 0; h < kHubs; ++h) text += fmt::format("v{} = f{}(\"{}\")\n", h, u % 30, h);
    project.file(fmt::format("user{}.py", u), text);
  }
  std::vector<std::string> expected;
  for (size_t threads : {size_t{1}, size_t{8}, size_t{8}, size_t{8}}) {
    SCOPED_TRACE(fmt::format("{} threads", threads));
    std::unique_ptr<State> state = project.state(threads);
    CheckOutcome outcome = check_committed(*state, project);
    EXPECT_EQ(outcome.ran(Step::Solutions), static_cast<uint64_t>(kHubs + kUsers));
    EXPECT_EQ(outcome.errors.size(), static_cast<size_t>(kHubs * kUsers));
    if (expected.empty()) {
      expected = outcome.errors;
    } else {
      EXPECT_EQ(outcome.errors, expected);
    }
  }
}

// Solving many modules at once, each reading the answers of one module that nobody has
// analysed yet: the module is brought to Answers once, every reader gets the same answers,
// and each read is recorded on the module that made it.
TEST(StateConcurrency, ManyThreadsReadOneModulesAnswers) {
  TestProject project("state_hub");
  const Handle hub = project.handle(project.file("hub.py", "x = 1\n"));
  const Handle solo = project.handle(project.file("solo.py", "y = 1\n"));
  std::vector<Handle> users;
  for (int i = 0; i < 16; ++i) {
    users.push_back(project.handle(project.file(fmt::format("u{}.py", i), "z = 1\n")));
  }
  std::unique_ptr<State> state = project.state(std::nullopt);
  std::unique_ptr<Transaction> t = state->new_transaction(Require::OnDemand, nullptr);
  ASSERT_TRUE(t->run_internal(std::span(&solo, 1), Require::Check).finished());
  std::vector<ModuleRef> records;
  for (const Handle &h : users) {
    records.push_back(t->get_module_ex(h, Require::OnDemand).first);
    t->demand(records.back(), Step::Answers);
  }
  const uint64_t answers_before = t->counters().steps_run(Step::Answers);
  const binding::AnyExportedKey key{binding::AnyExportedKey::Kind::KeyExport, 0, py::Name("x")};
  std::vector<std::shared_ptr<const alt::Answers>> seen(records.size());
  std::vector<std::thread> threads;
  for (size_t w = 0; w < 8; ++w) {
    threads.emplace_back([&, w] {
      for (size_t i = w; i < records.size(); i += 8) {
        TransactionHandle handle(*t, records[i]);
        analysis::AnswerLookup lookup(handle);
        std::shared_ptr<const alt::Answers> own = records[i]->state.steps.answers.get()->answers;
        const void *found = lookup.get_module(*own, ModuleName::from_str("hub"), std::nullopt, key);
        if (found == nullptr) continue;
        alt::AnswerScope scope;
        seen[i] = alt::ModuleAnswersRef::of(lookup.lookup_answers(found, scope)).shared_answers();
      }
    });
  }
  for (std::thread &thread : threads) thread.join();
  ASSERT_NE(seen[0], nullptr);
  for (const auto &answers : seen) EXPECT_EQ(answers, seen[0]);
  // Only the hub was analysed by the readers, once.
  EXPECT_EQ(t->counters().steps_run(Step::Answers) - answers_before, 1u);
  EXPECT_EQ(t->get_rdeps(hub).len(), users.size());
  for (const ModuleRef &r : records) {
    auto deps = r->deps.read();
    const ModuleDeps *used = (*deps)->get(hub);
    ASSERT_NE(used, nullptr);
    EXPECT_TRUE(used->names.get(py::Name("x"))->type_);
  }
}

// What each module of `order` recorded of each other module after a check in that order: one
// line per used module, the facts in sorted order (the recording order is the schedule's).
std::map<std::string, std::vector<std::string>> recorded_deps(TestProject &project,
                                                              std::optional<size_t> threads,
                                                              const std::vector<Handle> &order) {
  std::unique_ptr<State> state = project.state(threads);
  std::unique_ptr<Transaction> t = state->new_transaction(Require::OnDemand, nullptr);
  EXPECT_TRUE(t->run_internal(order, Require::Check).finished());
  std::map<std::string, std::vector<std::string>> out;
  auto relative = [&](const Handle &h) {
    return h.path().as_path().lexically_relative(project.root()).generic_string();
  };
  for (const Handle &h : order) {
    std::shared_ptr<DepsMap> deps = *t->get_module_ex(h, Require::OnDemand).first->deps.read();
    std::vector<std::string> &lines = out[relative(h)];
    for (const auto &[other, used] : *deps) {
      // The standard library's stubs are read by every module.
      if (other.path().kind() != ModulePathKind::FileSystem) continue;
      std::vector<std::string> facts;
      for (const auto &[name, dep] : used.names) {
        facts.push_back(fmt::format("{}{}{}", name.view(), dep.type_ ? ":type" : "",
                                    dep.metadata ? ":metadata" : ""));
      }
      for (uint32_t cls : used.classes) facts.push_back(fmt::format("class {}", cls));
      for (uint32_t alias : used.type_aliases) facts.push_back(fmt::format("alias {}", alias));
      if (used.wildcard) facts.push_back("*");
      if (used.django_relations) facts.push_back("django relations");
      std::sort(facts.begin(), facts.end());
      lines.push_back(fmt::format("{}: {}", relative(other), fmt::join(facts, ", ")));
    }
    std::sort(lines.begin(), lines.end());
  }
  return out;
}

// The dependencies a module records are those its own keys read, whichever thread solved them
// and whatever else that thread solved before; each project is checked with its files in
// either order, on one thread and on eight.
TEST(StateConcurrency, RecordedDependenciesDoNotDependOnTheSchedule) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> files;
    std::map<std::string, std::vector<std::string>> expected;
  };
  const std::vector<Case> cases = {
      // `lib.f`'s return type is solved on `user`'s behalf when `user` comes first; both walk
      // `Child`'s linearization through `Mid` to `Base.m`, and each must record the members it
      // read of `mid` and `base`, which it uses in no other way: a member walk one module made
      // is not reused for another.
      {"member walk",
       {{"base.py", "class Base:\n    def m(self) -> int: ...\n"},
        {"mid.py", "from base import Base\n\nclass Mid(Base):\n    pass\n"},
        {"lib.py", "from mid import Mid\n\nclass Child(Mid):\n    pass\n\n"
                   "def f(c: Child):\n    return c.m()\n"},
        {"user.py", "from lib import Child, f\n\ndef h(c: Child):\n    return f(c)\n\n"
                    "def g(c: Child):\n    return c.m()\n"}},
       {{"base.py", {}},
        {"mid.py", {"base.py: Base:type:metadata, class 0"}},
        {"lib.py", {"base.py: class 0", "mid.py: Mid:type:metadata, class 0"}},
        {"user.py",
         {"base.py: class 0", "lib.py: Child:type:metadata, class 0, f:type:metadata",
          "mid.py: class 0"}}}},
      // The return types of `b.f` and `c.g` depend on each other; `a` reads only `b.f`, and
      // whoever solves the cycle, `a` has used nothing of `c`.
      {"cross-module cycle",
       {{"b.py", "import c\n\ndef f(x: int):\n    if x:\n        return c.g(x - 1)\n"
                 "    return 0\n"},
        {"c.py", "import b\n\ndef g(x: int):\n    if x:\n        return b.f(x - 1)\n"
                 "    return ''\n"},
        {"a.py", "from b import f\n\ndef use():\n    return f(3)\n"}},
       {{"a.py", {"b.py: f:type:metadata"}},
        {"b.py", {"c.py: g:type:metadata"}},
        {"c.py", {"b.py: f:type:metadata"}}}},
      // Reads of more classes of one module than the handle remembers as recently filed,
      // interleaved: every class is recorded.
      {"many classes",
       {{"many.py", "class A:\n    x: int\nclass B:\n    x: int\nclass C:\n    x: int\n"
                    "class D:\n    x: int\nclass E:\n    x: int\nclass F:\n    x: int\n"},
        {"user.py", "from many import A, B, C, D, E, F\n\n"
                    "def g(a: A, b: B, c: C, d: D, e: E, f: F):\n"
                    "    return (a.x, b.x, c.x, d.x, e.x, f.x, a.x, f.x, b.x)\n"}},
       {{"many.py", {}},
        {"user.py",
         {"many.py: A:type:metadata, B:type:metadata, C:type:metadata, D:type:metadata, "
          "E:type:metadata, F:type:metadata, class 0, class 1, class 2, class 3, class 4, "
          "class 5"}}}},
  };
#if defined(__SANITIZE_THREAD__)
  constexpr int kRounds = 2;
#else
  constexpr int kRounds = 10;
#endif
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TestProject project(testing::per_test_name("state_recorded_deps"));
    std::vector<Handle> order;
    for (const auto &[path, text] : c.files)
      order.push_back(project.handle(project.file(path, text)));
    for (int reversed = 0; reversed < 2; ++reversed) {
      SCOPED_TRACE(fmt::format("{} first", order.front().module()));
      EXPECT_EQ(recorded_deps(project, std::nullopt, order), c.expected) << "on one thread";
      for (int round = 0; round < kRounds; ++round) {
        EXPECT_EQ(recorded_deps(project, 8, order), c.expected) << "8 threads, round " << round;
      }
      std::reverse(order.begin(), order.end());
    }
  }
}

// The ranges each module of the project had recorded expression types for when its solve
// finished: what the module reports read then. Modules outside the project are left out.
std::map<std::string, std::vector<std::string>> traced_ranges_when_solved(TestProject &project,
                                                                          size_t threads) {
  std::unique_ptr<State> state = project.state(threads);
  std::unique_ptr<Transaction> t = state->new_transaction(Require::OnDemand, nullptr);
  Mutex<std::map<std::string, std::vector<std::string>>> out;
  t->set_module_report([&](const Handle &h, Transaction &tr) {
    if (h.path().kind() != ModulePathKind::FileSystem) return;
    std::shared_ptr<const ModuleAnswers> answers = tr.get_answers(h);
    ASSERT_NE(answers, nullptr) << h.debug();
    const alt::Traces traces = answers->answers->traces_snapshot();
    std::vector<std::string> ranges;
    for (const auto &[range, type] : traces.types) {
      ranges.push_back(fmt::format("{}-{}", range.start, range.end));
    }
    std::sort(ranges.begin(), ranges.end());
    const std::string name = h.path().as_path().lexically_relative(project.root()).generic_string();
    (*out.lock())[name] = std::move(ranges);
  });
  EXPECT_TRUE(t->run_internal(project.handles(), Require::Check).finished());
  return std::move(out.get_mut());
}

// A function whose return type is inferred is solved on behalf of the first module that calls
// it, often on another thread than its own module's. The expression types recorded while
// solving its body belong to its module all the same, and are there by the time that module's
// solve finishes (its reports are written then), whichever thread got there first.
TEST(StateConcurrency, ExpressionTypesAreRecordedWhicheverThreadSolvesTheKey) {
  TestProject project(testing::per_test_name("state_traces"));
  constexpr int kFunctions = 40;
  constexpr int kUsers = 12;
  std::string lib;
  std::string calls;
  for (int i = 0; i < kFunctions; ++i) {
    lib += fmt::format("def f{0}(x: int):\n    y = x + {0}\n    return [y, str(y), y * 2]\n\n", i);
    calls += fmt::format("f{}(1), ", i);
  }
  // `g` and `h` depend on each other across modules: whichever module's thread solves the
  // cycle publishes the other module's answer and its recorded types.
  project.file("lib.py", lib + "import cyc\n\ndef g(x: int):\n    if x:\n"
                               "        return cyc.h(x - 1)\n    return 0\n");
  project.file("cyc.py", "import lib\n\ndef h(x: int):\n    if x:\n        return lib.g(x - 1)\n"
                         "    return ''\n");
  for (int u = 0; u < kUsers; ++u) {
    project.file(fmt::format("user{}.py", u),
                 fmt::format("from lib import *\nimport cyc\n\ndef use():\n"
                             "    return ({}g(2), cyc.h(2))\n",
                             calls));
  }
  const std::map<std::string, std::vector<std::string>> expected =
      traced_ranges_when_solved(project, 1);
  ASSERT_EQ(expected.size(), size_t{kUsers + 2});
  // Every expression of every body recorded a type: the three of each `return` list, `y`
  // twice more, `x + i`, `x`, `i`, `str`, `y * 2`, `2`, and more for `g`.
  EXPECT_GT(expected.at("lib.py").size(), size_t{kFunctions * 10});
#if defined(__SANITIZE_THREAD__)
  constexpr int kRounds = 2;
#else
  constexpr int kRounds = 15;
#endif
  for (int round = 0; round < kRounds; ++round) {
    EXPECT_EQ(traced_ranges_when_solved(project, 8), expected) << "8 threads, round " << round;
  }
}

// An edit that moves the definitions of a module many others read: the readers are looked at
// on eight workers at once for the earlier records they hold, each one's rewrite is put in
// place after all of them have been looked at, and the result reads as a fresh state.
TEST(StateConcurrency, ReadersOfMovedDefinitionsAreRewrittenOnEightWorkers) {
  constexpr size_t kReaders = 24;
  TestProject project("state_moved_readers");
  const std::string lib = "class Box:\n    def open(self) -> int:\n        return 1\n\n"
                          "def make() -> Box:\n    return Box()\n";
  const std::filesystem::path lib_path = project.file("lib.py", lib);
  for (size_t i = 0; i < kReaders; ++i) {
    // Each reader keeps `Box` and `make` in its own answers and passes them on to `top.py`.
    project.file(fmt::format("r{}.py", i),
                 fmt::format("from lib import Box, make\n\nbox{0} = make()\n"
                             "def get{0}() -> Box:\n    return box{0}\n"
                             "wrong{0}: str = box{0}.open()\n",
                             i));
  }
  std::string top;
  for (size_t i = 0; i < kReaders; ++i) top += fmt::format("from r{0} import get{0}\n", i);
  top += "opened = get0().open()\n";
  project.file("top.py", top);
  std::unique_ptr<State> state = project.state(8);
  (void)check_committed(*state, project);

  // A comment line in front moves every definition of the module; what it exports compares
  // equal, so its readers are not solved again and keep the earlier records until swapped.
  std::ofstream(lib_path, std::ios::binary | std::ios::trunc) << "# moved down a line\n" << lib;
  std::unique_ptr<CommittingTransaction> t =
      state->new_committable_transaction(Require::OnDemand, nullptr);
  const std::vector<std::filesystem::path> changed{lib_path};
  t->invalidate_disk(changed);
  const std::vector<Handle> handles = project.handles();
  EXPECT_TRUE(t->run_internal(handles, Require::Check).finished());
  // Every reader holds the moved records and every one can be swapped in place.
  EXPECT_GE(t->counters().relocated_modules.load(), kReaders);
  EXPECT_EQ(t->counters().relocations_solved_again.load(), 0u);
  const std::vector<std::string> errors = shown_errors(t->get_errors(handles), project.root());
  state->commit_transaction(std::move(t), nullptr);
  EXPECT_EQ(errors.size(), kReaders);

  std::unique_ptr<State> fresh = project.state(8);
  EXPECT_EQ(check_committed(*fresh, project).errors, errors);
}

// Editor commits in a row over a ring read on eight workers: what each replaced is let go while
// the next transaction works (freed on the reclaiming thread meanwhile), and the state goes
// with hand-overs still queued and one still held.
TEST(StateConcurrency, ReplacedResultsAreFreedBesideTheNextTransaction) {
  TestProject project(testing::per_test_name("reclaim_ring"));
  write_ring(project, 20);
  std::unique_ptr<State> state = project.state(8);
  const std::filesystem::path edited = project.root() / "ring" / "m0.py";
  const std::vector<std::filesystem::path> files{edited};
  std::shared_ptr<void> held;
  for (int round = 0; round < 6; ++round) {
    std::unique_ptr<CommittingTransaction> t =
        state->new_committable_transaction(Require::OnDemand, nullptr);
    if (round > 0) {
      std::ofstream(edited, std::ios::app) << fmt::format("# round {}\n", round);
      t->invalidate_disk(files);
    }
    std::shared_ptr<void> spent = std::move(held);
    std::thread drop([&spent] { spent.reset(); });
    std::vector<Handle> handles = project.handles();
    EXPECT_TRUE(t->run_internal(handles, Require::Everything).finished());
    drop.join();
    TransactionTelemetry telemetry;
    std::unique_ptr<Transaction> fresh =
        state->commit_transaction_downgrade(std::move(t), telemetry, &held);
    EXPECT_TRUE(shown_errors(fresh->get_errors(handles), project.root()).empty());
  }
  EXPECT_GE(state->wait_reclaimed(), 4u);
  state.reset();
  held.reset();
}

// The read-only transaction a downgrading commit gives holds its read guard, so a commit
// asked for on another thread right after it waits until that transaction is dropped. A
// transaction that ran nothing commits all the same and leaves the epoch where it was.
TEST(StateConcurrency, DowngradedReadHoldsBackTheNextCommit) {
  TestProject project(testing::per_test_name("downgrade_holds"));
  project.file("a.py", "x: int = 1\n");
  std::unique_ptr<State> state = project.state(2);
  std::unique_ptr<CommittingTransaction> first =
      state->new_committable_transaction(Require::OnDemand, nullptr);
  std::vector<Handle> handles = project.handles();
  EXPECT_TRUE(first->run_internal(handles, Require::Check).finished());
  TransactionTelemetry telemetry;
  std::unique_ptr<Transaction> fresh =
      state->commit_transaction_downgrade(std::move(first), telemetry);
  const Epoch committed = state->now();
  EXPECT_EQ(fresh->now(), committed);
  const size_t modules = state->committed_module_count();
  std::atomic<bool> done{false};
  std::thread other([&] {
    std::unique_ptr<CommittingTransaction> next =
        state->new_committable_transaction(Require::OnDemand, nullptr);
    state->commit_transaction(std::move(next));
    done.store(true);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(done.load());
  fresh.reset();
  other.join();
  EXPECT_TRUE(done.load());
  EXPECT_EQ(state->now(), committed);
  EXPECT_EQ(state->committed_module_count(), modules);
}

} // namespace
} // namespace torvane
