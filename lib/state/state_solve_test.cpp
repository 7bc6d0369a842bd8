// The engine running type inference: the Solutions step solves every key, the solver reads
// other modules through the transaction (recording what it read on the module that read it),
// and the exported answers of two runs of a module are compared by name.

#include "lib/state/ad_hoc_queries.h"
#include "lib/state/handle.h"
#include "lib/state/internal/analysis.h"
#include "lib/state/internal/answer_lookup.h"
#include "lib/state/testing/project.h"
#include "stub_archives/embedded.h"
#include "stub_archives/typeshed_stdlib.h"
#include "types/all.h"
#include "types/stdlib.h"

#include <gtest/gtest.h>

#include <functional>

namespace torvane {
namespace {

using testing::check_committed;
using testing::CheckOutcome;
using testing::TestProject;

binding::AnyExportedKey export_dep(std::string_view name) {
  return binding::AnyExportedKey{binding::AnyExportedKey::Kind::KeyExport, 0, py::Name(name)};
}

// Solving needs every standard class: a run's table that lacks one fails the test (it would
// leave the modules unsolved and the test nothing to check).
#define ASSERT_SOLVABLE(transaction, handle)                                                       \
  ASSERT_EQ(analysis::missing_standard_classes((transaction).get_stdlib((handle).sys_info())),     \
            std::vector<std::string>{})                                                            \
      << "standard classes missing from the run's table"

// A transaction whose run over `solo` prepared the standard-library tables, with records of
// the named modules brought to Answers.
struct Solving {
  TestProject project;
  std::unique_ptr<State> state;
  std::unique_ptr<Transaction> t;

  Solving(const std::string &name, std::vector<std::pair<std::string, std::string>> files)
      : project(name) {
    for (const auto &[file, text] : files) project.file(file, text);
    const Handle solo = project.handle(project.file("solo.py", "x = 1\n"));
    state = project.state(std::nullopt);
    t = state->new_transaction(Require::OnDemand, nullptr);
    EXPECT_TRUE(t->run_internal(std::span(&solo, 1), Require::Check).finished());
  }
  ModuleRef at_answers(const std::string &file) {
    ModuleRef r = t->get_module_ex(project.handle(project.root() / file), Require::OnDemand).first;
    t->demand(r, Step::Answers);
    return r;
  }
  std::shared_ptr<const alt::Answers> answers(const ModuleRef &r) {
    return r->state.steps.answers.get()->answers;
  }
  const ModuleDeps *used(const ModuleRef &user, const std::string &file) {
    auto deps = user->deps.read();
    return (*deps)->get(project.handle(project.root() / file));
  }
};

TEST(StateSolve, AnotherModulesAnswersAreReadAndTheReadIsRecorded) {
  Solving s("state_solve_lookup", {{"a.py", "from b import f\n"},
                                   {"b.py", "def f() -> int: ...\n"},
                                   {"c.py", "g = 1\n"},
                                   {"d.py", "h = 1\n"}});
  ModuleRef a = s.at_answers("a.py");
  ModuleRef c = s.at_answers("c.py");
  {
    TransactionHandle handle(*s.t, a);
    analysis::AnswerLookup lookup(handle);
    // Asked on behalf of a: b is found from a, brought to Answers and answered live.
    const void *b =
        lookup.get_module(*s.answers(a), ModuleName::from_str("b"), std::nullopt, export_dep("f"));
    ASSERT_NE(b, nullptr);
    alt::AnswerScope scope;
    EXPECT_EQ(lookup.lookup_answers(b, scope).kind, alt::AnswerProvider::Kind::Answers);
    // Asked on behalf of c, solved on a's thread: recorded for c, not for a.
    EXPECT_EQ(lookup.get_module(*s.answers(c), ModuleName::from_str("b"), std::nullopt,
                                export_dep("other")),
              b);
    // A module that cannot be found: nothing, and nothing recorded.
    EXPECT_EQ(lookup.get_module(*s.answers(a), ModuleName::from_str("nowhere"), std::nullopt,
                                export_dep("f")),
              nullptr);
    // The same in one call: the provider of the separate calls, recorded for the module that
    // asks, no node without a demand tree; nothing for a module that cannot be found.
    std::optional<DemandSpan> span;
    const alt::AnswerProvider *read = lookup.read_module(
        *s.answers(c), ModuleName::from_str("b"), std::nullopt, export_dep("also"), scope, span);
    EXPECT_EQ(read, &lookup.lookup_answers(b, scope));
    EXPECT_FALSE(span.has_value());
    // A module nothing brought to Answers yet is brought there by the read.
    const alt::AnswerProvider *fresh = lookup.read_module(
        *s.answers(a), ModuleName::from_str("d"), std::nullopt, export_dep("h"), scope, span);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->kind, alt::AnswerProvider::Kind::Answers);
    EXPECT_NE(fresh, read);
    EXPECT_EQ(lookup.read_module(*s.answers(a), ModuleName::from_str("nowhere"), std::nullopt,
                                 export_dep("f"), scope, span),
              nullptr);
  }
  const ModuleDeps *a_used = s.used(a, "b.py");
  ASSERT_NE(a_used, nullptr);
  ASSERT_NE(a_used->names.get(py::Name("f")), nullptr);
  EXPECT_TRUE(a_used->names.get(py::Name("f"))->type_);
  EXPECT_EQ(a_used->names.get(py::Name("other")), nullptr);
  EXPECT_EQ(a_used->names.get(py::Name("also")), nullptr);
  const ModuleDeps *c_used = s.used(c, "b.py");
  ASSERT_NE(c_used, nullptr);
  EXPECT_TRUE(c_used->names.get(py::Name("other"))->type_);
  ASSERT_NE(c_used->names.get(py::Name("also")), nullptr);
  EXPECT_TRUE(c_used->names.get(py::Name("also"))->type_);
  const ModuleDeps *d_used = s.used(a, "d.py");
  ASSERT_NE(d_used, nullptr);
  ASSERT_NE(d_used->names.get(py::Name("h")), nullptr);
  EXPECT_TRUE(d_used->names.get(py::Name("h"))->type_);
  SmallSet<Handle> users = s.t->get_rdeps(s.project.handle(s.project.root() / "b.py"));
  EXPECT_EQ(users.len(), 2u);
}

TEST(StateSolve, KeysSolvedOnBehalfOfAnotherModuleReadThroughThatModule) {
  Solving s(
      "state_solve_behalf",
      {{"a.py", "from b import z\n"}, {"b.py", "from c import y\nz = y\n"}, {"c.py", "y = 1\n"}});
  ModuleRef a = s.at_answers("a.py");
  ASSERT_SOLVABLE(*s.t, a->handle);
  // b is only brought to Answers: its keys that a needs are solved on a's thread, b's import
  // of c among them. Its imports are found from b and what they read is b's, not a's.
  s.t->demand(a, Step::Solutions);
  ModuleRef b =
      s.t->get_module_ex(s.project.handle(s.project.root() / "b.py"), Require::OnDemand).first;
  EXPECT_FALSE(b->state.steps.solutions.has());
  EXPECT_EQ(s.used(a, "c.py"), nullptr);
  const ModuleDeps *b_used = s.used(b, "c.py");
  ASSERT_NE(b_used, nullptr);
  ASSERT_NE(b_used->names.get(py::Name("y")), nullptr);
  EXPECT_TRUE(b_used->names.get(py::Name("y"))->type_);
  const ModuleDeps *a_used = s.used(a, "b.py");
  ASSERT_NE(a_used, nullptr);
  EXPECT_TRUE(a_used->names.get(py::Name("z"))->type_);
}

TEST(StateSolve, TheLookupCountsTheRunsStartedOnTheState) {
  // A key another module lacks is fatal during the first run on a state, and only logged from
  // the second on: the lookup reads how many runs have started, whatever their transaction.
  Solving s("state_solve_runs", {{"a.py", "x = 1\n"}});
  ModuleRef a = s.at_answers("a.py");
  TransactionHandle handle(*s.t, a);
  analysis::AnswerLookup lookup(handle);
  EXPECT_EQ(s.state->started_runs(), 1u);
  EXPECT_EQ(lookup.started_runs(), 1u);
  std::unique_ptr<Transaction> second = s.state->new_transaction(Require::OnDemand, nullptr);
  EXPECT_TRUE(second->run_internal(std::span(&a->handle, 1), Require::Check).finished());
  EXPECT_EQ(lookup.started_runs(), 2u);
}

TEST(StateSolve, WhereAnotherModulesAnswersStand) {
  Solving s("state_solve_target", {{"a.py", "x = 1\n"}, {"b.py", "y = 1\n"}, {"c.py", ""}});
  ModuleRef a = s.at_answers("a.py");
  ModuleRef b = s.at_answers("b.py");
  ModuleRef c =
      s.t->get_module_ex(s.project.handle(s.project.root() / "c.py"), Require::OnDemand).first;
  ASSERT_SOLVABLE(*s.t, a->handle);
  std::shared_ptr<const alt::Answers> b_answers = s.answers(b);
  s.t->demand(b, Step::Solutions);
  TransactionHandle handle(*s.t, a);
  analysis::AnswerLookup lookup(handle);
  using Kind = alt::TargetAnswersKind;
  // Its answers are dropped once it is finished: it is read through its solutions.
  EXPECT_FALSE(b->state.steps.answers.has());
  EXPECT_EQ(lookup.lookup_target_answers(*b_answers).kind, Kind::Solved);
  const void *finished =
      lookup.get_module(*s.answers(a), ModuleName::from_str("b"), std::nullopt, export_dep("y"));
  ASSERT_NE(finished, nullptr);
  alt::AnswerScope scope;
  alt::ModuleAnswersRef read = alt::ModuleAnswersRef::of(lookup.lookup_answers(finished, scope));
  EXPECT_EQ(read.answers, nullptr);
  EXPECT_NE(read.solutions, nullptr);
  // Neither answers nor finished solutions: unknown.
  std::shared_ptr<const alt::Answers> c_answers = s.answers(s.at_answers("c.py"));
  (void)c->state.steps.answers.take();
  c->state.steps.set_last(Step::Exports);
  EXPECT_EQ(lookup.lookup_target_answers(*c_answers).kind, Kind::Missing);
}

TEST(StateSolve, AModuleIsReadFromOneProviderForTheLifeOfAScope) {
  Solving s("state_solve_provider", {{"a.py", "from b import y\n"}, {"b.py", "y = 1\n"}});
  ModuleRef a = s.at_answers("a.py");
  ModuleRef b = s.at_answers("b.py");
  ASSERT_SOLVABLE(*s.t, a->handle);
  TransactionHandle handle(*s.t, a);
  analysis::AnswerLookup lookup(handle);
  const void *found =
      lookup.get_module(*s.answers(a), ModuleName::from_str("b"), std::nullopt, export_dep("y"));
  ASSERT_NE(found, nullptr);
  alt::AnswerScope scope;
  const alt::AnswerProvider &live = lookup.lookup_answers(found, scope);
  ASSERT_EQ(live.kind, alt::AnswerProvider::Kind::Answers);
  // b finishes and drops its answers meanwhile: this scope goes on reading the answers it
  // started with (they stay alive with it); a new scope reads the solutions.
  s.t->demand(b, Step::Solutions);
  EXPECT_FALSE(b->state.steps.answers.has());
  const alt::AnswerProvider &again = lookup.lookup_answers(found, scope);
  EXPECT_EQ(&again, &live);
  EXPECT_EQ(again.kind, alt::AnswerProvider::Kind::Answers);
  EXPECT_EQ(scope.provider_count(), 1u);
  alt::AnswerScope later;
  EXPECT_EQ(lookup.lookup_answers(found, later).kind, alt::AnswerProvider::Kind::Solutions);
}

// Whether some edge of the tree (or below it) satisfies `pred`.
template <class P> bool any_edge(const std::vector<DemandEdge> &edges, const P &pred) {
  for (const DemandEdge &e : edges) {
    if (pred(e) || any_edge(e.children, pred)) return true;
  }
  return false;
}

TEST(StateSolve, AnswerRequestsAreNodesOfTheDemandTreeWithWhatTheyAskedBelowThem) {
  TestProject project("state_solve_demand_tree");
  project.file("b.py", "from c import C\ndef f() -> C: ...\n");
  project.file("c.py", "class C: ...\n");
  const Handle a = project.handle(project.file("a.py", "from b import f\nx = f()\n"));
  std::unique_ptr<State> state = project.state(std::nullopt);
  std::unique_ptr<Transaction> t = state->new_transaction(Require::OnDemand, nullptr);
  t->enable_demand_tree();
  EXPECT_TRUE(t->run_internal(std::span(&a, 1), Require::Check).finished());
  ASSERT_SOLVABLE(*t, a);
  std::vector<DemandEdge> roots = t->demand_tree()->take_roots();
  auto answer_of = [](std::string_view from, std::string_view target, std::string_view key) {
    return [=](const DemandEdge &e) {
      return e.kind.type == DemandKind::Type::Answer && e.from == from && e.target == target &&
             e.kind.text == key;
    };
  };
  EXPECT_TRUE(any_edge(roots, answer_of("a", "b", "KeyExport(f)")));
  // Asking whether a module exists demands only its Load step.
  EXPECT_TRUE(any_edge(roots, [](const DemandEdge &e) {
    return e.kind.type == DemandKind::Type::Load && e.kind.text == "module_exists" &&
           e.from == "a" && e.target == "b";
  }));
  // What solving f's answer asked of c hangs below a's request for f.
  bool nested = false;
  std::function<void(const std::vector<DemandEdge> &)> walk = [&](const auto &edges) {
    for (const DemandEdge &e : edges) {
      if (answer_of("a", "b", "KeyExport(f)")(e) && any_edge(e.children, [](const DemandEdge &c) {
            return c.from == "b" && c.target == "c";
          })) {
        nested = true;
      }
      walk(e.children);
    }
  };
  walk(roots);
  EXPECT_TRUE(nested);
}

TEST(StateSolve, EveryExportedAnswerIsPublishedAndSolvingErrorsAreGathered) {
  TestProject project("state_solve_all");
  project.file("m.py", "def f(x: int) -> int:\n    return x\n\nclass C: ...\n\nreveal_type(f)\n");
  std::unique_ptr<State> state = project.state(2);
  CheckOutcome outcome = check_committed(*state, project);
  std::unique_ptr<Transaction> t = state->new_transaction(Require::OnDemand, nullptr);
  const Handle m = project.handle(project.root() / "m.py");
  std::shared_ptr<const ModuleSolutions> solutions = t->get_solutions(m);
  ASSERT_SOLVABLE(*t, m);
  ASSERT_NE(solutions, nullptr);
  ASSERT_NE(solutions->solutions, nullptr);
  const alt::SolutionsEntry<alt::KeyFamily<binding::KeyExport>> &exported =
      solutions->solutions->data()->entry<alt::KeyFamily<binding::KeyExport>>();
  EXPECT_GE(exported.len(), 2u);
  for (const auto &[key, slot] : exported) EXPECT_NE(slot.load(), 0u);
  // The revealed line has its diagnostic: the revealed type, or the report that a path of
  // inference is unfinished; never nothing.
  bool line_six = false;
  for (const std::string &e : outcome.errors) line_six |= e.rfind("m.py:6: ", 0) == 0;
  EXPECT_TRUE(line_six) << fmt::format("{}", fmt::join(outcome.errors, "\n"));
}

// The one-off questions run over a module brought to Answers, read other modules as its own
// solving would, and give none for a module that has not got that far.
TEST(StateSolve, AdHocQuestionsAnswerOverAModulesAnswersAndNothingBefore) {
  Solving s("state_solve_ad_hoc",
            {{"a.py", "class Base: ...\nclass Child(Base): ...\nvalue: int = 1\n"},
             {"b.py", "from a import Child\n"},
             {"c.py", "x = 1\n"}});
  ModuleRef b = s.at_answers("b.py");
  ASSERT_SOLVABLE(*s.t, b->handle);
  AdHocQueries queries(*s.t, b->handle);
  const ModuleName a = ModuleName::from_string("a");
  std::optional<std::optional<Type>> child = queries.exported_type("test", a, "Child");
  std::optional<std::optional<Type>> base = queries.exported_type("test", a, "Base");
  std::optional<std::optional<Type>> value = queries.exported_type("test", a, "value");
  ASSERT_TRUE(child && *child && (*child)->is(TypeKind::ClassDef));
  ASSERT_TRUE(base && *base && (*base)->is(TypeKind::ClassDef));
  ASSERT_TRUE(value && *value);
  EXPECT_EQ(queries.exported_type("test", a, "missing"),
            std::optional<std::optional<Type>>(std::optional<Type>()));
  const Class child_class((*child)->shared_record<TypeKind::ClassDef>());
  const Class base_class((*base)->shared_record<TypeKind::ClassDef>());
  EXPECT_EQ(queries.has_superclass("test", child_class, base_class), true);
  EXPECT_EQ(queries.has_superclass("test", child_class, child_class), true);
  EXPECT_EQ(queries.has_superclass("test", base_class, child_class), false);
  std::optional<ClassAncestry> ancestry = queries.ancestry("test", child_class);
  ASSERT_TRUE(ancestry.has_value());
  EXPECT_TRUE(ancestry->complete);
  std::vector<std::string> names;
  for (const ClassType &c : ancestry->ancestors) names.emplace_back(c.cls().name().view());
  // The order leaves out the class itself and `object`, which every class ends in.
  EXPECT_EQ(names, (std::vector<std::string>{"Base"}));
  const Type object = s.t->get_stdlib(b->handle.sys_info())->object().to_type();
  EXPECT_EQ(queries.is_subset_eq("test", **value, object), true);
  EXPECT_EQ(queries.is_subset_eq("test", object, **value), false);
  // c.py exists but was never loaded in this transaction.
  AdHocQueries unready(*s.t, s.project.handle(s.project.root() / "c.py"));
  EXPECT_EQ(unready.has_superclass("test", child_class, base_class), std::nullopt);
  EXPECT_EQ(unready.ancestry("test", child_class).has_value(), false);
  EXPECT_EQ(unready.exported_type("test", a, "Child"), std::nullopt);
}

// A module found only beside the importing file is imported with a warning that says so.
TEST(StateSolve, AnImportFoundOnlyBesideTheImporterIsReportedAsSuch) {
  TestProject project("state_solve_relative_fallback");
  const std::filesystem::path root = project.root();
  project.adjust_config([&](ConfigFile &c) {
    c.fallback_search_path = FallbackSearchPath::directory_relative(root);
  });
  project.file("sub/helper.py", "VALUE = 1\n");
  project.file("sub/main.py", "import helper\nx: str = helper.VALUE\n");
  std::unique_ptr<State> state = project.state(std::nullopt);
  CheckOutcome outcome = check_committed(*state, project);
  const std::string joined = fmt::format("{}", fmt::join(outcome.errors, "\n"));
  ASSERT_EQ(outcome.errors.size(), 2u) << joined;
  auto kind = [](ErrorKind k) { return fmt::format("[{}]", static_cast<int>(k)); };
  EXPECT_EQ(outcome.errors[0].rfind(
                fmt::format("sub/main.py:1: {} Import `helper` was resolved relative to the "
                            "importing file",
                            kind(ErrorKind::FallbackSearchPathRelativeImport)),
                0),
            0u)
      << joined;
  // The module found is the one used.
  EXPECT_EQ(
      outcome.errors[1].rfind(fmt::format("sub/main.py:2: {}", kind(ErrorKind::BadAssignment)), 0),
      0u)
      << joined;
}

// The program's own stubs of a package that is not installed: reported where the import
// matters at run time, not for an optional import or one made only for type checking.
TEST(StateSolve, BundledStubsWithoutTheirPackageAreReportedWhereTheImportRuns) {
  TestProject project("state_solve_stubs_without_source");
  project.file("m.py", "from typing import TYPE_CHECKING\n"
                       "import yaml\n"
                       "if TYPE_CHECKING:\n"
                       "    import yaml as y2\n"
                       "try:\n"
                       "    import yaml as y3\n"
                       "except ImportError:\n"
                       "    y3 = None\n");
  std::unique_ptr<State> state = project.state(std::nullopt);
  CheckOutcome outcome = check_committed(*state, project);
  const std::string joined = fmt::format("{}", fmt::join(outcome.errors, "\n"));
  ASSERT_EQ(outcome.errors.size(), 1u) << joined;
  EXPECT_EQ(outcome.errors[0].rfind(
                fmt::format("m.py:2: [{}] Stubs for `yaml` are bundled with Torvane but the source "
                            "files for the package are not found.",
                            static_cast<int>(ErrorKind::MissingSourceForStubs)),
                0),
            0u)
      << joined;
}

// The solutions of one module text, checked in a project of its own.
std::shared_ptr<const ModuleSolutions> solved(const std::string &dir, const std::string &text) {
  TestProject project(dir);
  project.file("leaf.py", text);
  std::unique_ptr<State> state = project.state(std::nullopt);
  (void)check_committed(*state, project);
  return state->new_transaction(Require::OnDemand, nullptr)
      ->get_solutions(project.handle(project.root() / "leaf.py"));
}

std::vector<std::string> changed_names(const ModuleChanges &changes) {
  std::vector<std::string> out;
  for (const auto &[name, dep] : changes.deps().names) {
    out.push_back(fmt::format("{}{}", name.view(), dep.type_ ? " (type)" : ""));
  }
  return out;
}

TEST(StateSolve, ExportedAnswersOfTwoRunsArePairedByName) {
  std::shared_ptr<const ModuleSolutions> ab = solved("state_pair_ab", "a = 1\nb = 2\n");
  std::shared_ptr<const ModuleSolutions> ba = solved("state_pair_ba", "b = 2\na = 1\n");
  std::shared_ptr<const ModuleSolutions> abc = solved("state_pair_abc", "a = 1\nb = 2\nc = 3\n");
  std::shared_ptr<const ModuleSolutions> a = solved("state_pair_a", "a = 1\n");
  ASSERT_TRUE(ab && ba && abc && a);
  ASSERT_TRUE(ab->solutions && ba->solutions && abc->solutions && a->solutions);
  struct Case {
    const char *what;
    const ModuleSolutions &old_run;
    const ModuleSolutions &new_run;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"same text", *ab, *ab, {}},
      {"names numbered in another order", *ab, *ba, {}},
      {"a name added", *ab, *abc, {"c"}},
      {"a name removed", *ab, *a, {"b"}},
  };
  for (const Case &c : cases) {
    ModuleChanges changes;
    analysis::changed_exports(c.old_run, c.new_run, changes);
    EXPECT_EQ(changed_names(changes), c.names) << c.what;
  }
}

// What the second of two committed checks of one file, `before` then `after`, reported as
// changed to the file's dependents.
std::string changes_after_edit(const std::string &before, const std::string &after) {
  TestProject project(testing::per_test_name("state_edit"));
  std::filesystem::path path = project.file("leaf.py", before);
  std::unique_ptr<State> state = project.state(std::nullopt);
  (void)check_committed(*state, project);
  const Handle handle = project.handle(path);
  std::shared_ptr<const ModuleSolutions> old_run =
      state->new_transaction(Require::OnDemand, nullptr)->get_solutions(handle);
  project.file("leaf.py", after);
  (void)check_committed(*state, project,
                        [&](Transaction &t) { t.invalidate_disk(std::span(&path, 1)); });
  std::shared_ptr<const ModuleSolutions> new_run =
      state->new_transaction(Require::OnDemand, nullptr)->get_solutions(handle);
  if (!old_run || !new_run || !old_run->solutions) return "unsolved";
  ModuleChanges changes;
  analysis::changed_exports(*old_run, *new_run, changes);
  return changes.debug();
}

// An edit inside a body moves what follows it in the file (a class's bases, a descriptor made
// by a decorator), but what a dependent can read of the module stays equal.
TEST(StateSolve, EditsInsideBodiesLeaveTheExportsEqual) {
  const std::string classes = "class cached:\n"
                              "    def __init__(self, f) -> None: ...\n"
                              "    def __get__(self, obj, owner=None) -> int: ...\n"
                              "\n"
                              "class Base:\n"
                              "    def count(self) -> int:\n"
                              "        return 1\n"
                              "\n"
                              "class Derived(Base):\n"
                              "    @cached\n"
                              "    def total(self):\n"
                              "        self.seen = 1\n"
                              "        return 2\n";
  auto edited = [&](std::string_view from, std::string_view to) {
    std::string text = classes;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  struct Case {
    const char *what;
    std::string after;
    bool changed;
  };
  const Case cases[] = {
      {"a space typed at the end of a method's line", edited("return 1\n", "return 1 \n"), false},
      {"a statement added to a method body", edited("return 1\n", "x = 2\n        return 1\n"),
       false},
      {"a line added above the derived class", edited("\nclass Derived", "\n\nclass Derived"),
       false},
      {"a method's declared return type changed", edited("-> int", "-> str"), true},
  };
  for (const Case &c : cases) {
    const std::string changes = changes_after_edit(classes, c.after);
    ASSERT_NE(changes, "unsolved") << c.what;
    EXPECT_EQ(changes != ModuleChanges().debug(), c.changed) << c.what << ": " << changes;
  }
}

TEST(StateSolve, AnswersNeverComputedAreNotCompared) {
  Solving s("state_solve_unsolved", {{"leaf.py", "a = 1\n"}});
  ModuleRef leaf = s.at_answers("leaf.py");
  std::shared_ptr<const ModuleAnswers> unsolved = leaf->state.steps.answers.get();
  std::shared_ptr<const ModuleSolutions> later = solved("state_solve_later", "a = 1\nc = 3\n");
  ASSERT_TRUE(unsolved && later);
  ASSERT_SOLVABLE(*s.t, leaf->handle);
  ModuleChanges changes;
  analysis::changed_answers(*unsolved, *later, changes);
  // `c` is new; `a` was never read before, so it is not compared.
  EXPECT_EQ(changed_names(changes), std::vector<std::string>{"c"});
}

TEST(StateSolve, ATableNotLookedUpLacksEveryClass) {
  // The placeholder, or any table the lookups did not build, counts as lacking every class.
  auto placeholder = std::make_shared<const Stdlib>(Stdlib::for_bootstrapping());
  EXPECT_FALSE(analysis::missing_standard_classes(placeholder).empty());
  // A run's own table has every class the solver needs.
  Solving s("state_solve_table", {});
  const Handle solo = s.project.handle(s.project.root() / "solo.py");
  EXPECT_EQ(analysis::missing_standard_classes(s.t->get_stdlib(solo.sys_info())),
            std::vector<std::string>{});
}

TEST(StateSolve, AStandardLibraryWhoseModulesCallClassesIsSolved) {
  // Older standard-library stubs write `Any = object()` in typing: the standard classes are
  // solved before their table exists, and that call of a class must not read the table.
  TestProject project("state_solve_called_class_stdlib");
  const std::filesystem::path stdlib_dir = project.root() / "typeshed" / "stdlib";
  Result<const BundledTypeshedStdlib *> bundled = typeshed();
  ASSERT_TRUE(bundled.ok()) << bundled.error().alternate();
  const Bundle &bundle = (*bundled)->bundle();
  for (const auto &[relative, entry] : bundle.load_map()) {
    std::optional<SharedText> text = bundle.load(relative);
    ASSERT_TRUE(text.has_value()) << relative;
    std::string contents = **text;
    if (relative == "typing.pyi") {
      constexpr std::string_view kClass = "\nclass Any: ...\n";
      const size_t at = contents.find(kClass);
      ASSERT_NE(at, std::string::npos) << "typing.pyi declares `Any` another way";
      contents.replace(at, kClass.size(), "\nAny = object()\n");
    }
    project.raw("typeshed/stdlib/" + relative, contents);
  }
  project.raw("typeshed/stdlib/VERSIONS", std::string(embedded_stdlib_versions()));
  project.adjust_config([&](ConfigFile &c) { c.typeshed_path = project.root() / "typeshed"; });
  project.file("main.py", "x: int = \"\"\n");
  std::unique_ptr<State> state = project.state(std::nullopt);
  std::unique_ptr<Transaction> t = state->new_transaction(Require::OnDemand, nullptr);
  std::vector<Handle> handles = project.handles();
  ASSERT_TRUE(t->run_internal(handles, Require::Check).finished());
  const std::vector<std::string> errors =
      testing::shown_errors(t->get_errors(handles), project.root());
  ASSERT_EQ(errors.size(), 1u) << fmt::format("{}", fmt::join(errors, "\n"));
  EXPECT_NE(errors[0].find("main.py:1:"), std::string::npos) << errors[0];
  EXPECT_NE(errors[0].find("is not assignable to variable `x`"), std::string::npos) << errors[0];
}

TEST(StateSolve, AOneLineCheckLooksUpOnlyTheStandardClassesItReads) {
  // A one-shot check's table of the bundled stubs analyses builtins, typing and what builtins
  // imports at once; the modules of its other classes get no record until one of their
  // classes is read.
  struct OneShot {
    TestProject project{"state_solve_lazy_table"};
    std::unique_ptr<State> state;
    std::unique_ptr<Transaction> t;
  } s;
  const Handle solo = s.project.handle(s.project.file("solo.py", "x = 1\n"));
  s.state = s.project.state(std::nullopt);
  s.state->set_keep_dependency_trees(false);
  s.state->set_lazy_standard_classes(true);
  s.t = s.state->new_transaction(Require::OnDemand, nullptr);
  ASSERT_TRUE(s.t->run_internal(std::span(&solo, 1), Require::Check).finished());
  const std::shared_ptr<const Stdlib> table = s.t->get_stdlib(solo.sys_info());
  const struct {
    const char *module;
    Stdlib::Row row;
  } later[] = {{"decimal", Stdlib::Row::decimal},
               {"uuid", Stdlib::Row::uuid},
               {"datetime", Stdlib::Row::datetime},
               {"pathlib", Stdlib::Row::path}};
  for (const auto &c : later) {
    SCOPED_TRACE(c.module);
    EXPECT_FALSE(s.t->modules().contains(ModuleName::from_str(c.module)));
    EXPECT_FALSE(table->is_resolved(c.row));
  }
  EXPECT_TRUE(table->is_resolved(Stdlib::Row::str));
  EXPECT_TRUE(table->is_resolved(Stdlib::Row::sequence));
  // Read, a class is looked up in its module then, the same as one looked up at once.
  EXPECT_EQ(table->decimal().cls().name().view(), "Decimal");
  EXPECT_EQ(table->decimal().cls().module_name(), ModuleName::from_str("decimal"));
  EXPECT_TRUE(table->is_resolved(Stdlib::Row::decimal));
  EXPECT_TRUE(s.t->modules().contains(ModuleName::from_str("decimal")));
  EXPECT_FALSE(s.t->modules().contains(ModuleName::from_str("uuid")));
  EXPECT_EQ(analysis::missing_standard_classes(table), std::vector<std::string>{});
}

TEST(StateSolve, ACommittedTableHasLookedUpEveryClass) {
  // A later transaction never looks up through the one that built the table.
  TestProject project("state_solve_lazy_committed");
  const Handle solo = project.handle(project.file("solo.py", "x = 1\n"));
  std::unique_ptr<State> state = project.state(std::nullopt);
  state->set_keep_dependency_trees(false);
  state->set_lazy_standard_classes(true);
  {
    std::unique_ptr<CommittingTransaction> t =
        state->new_committable_transaction(Require::OnDemand, nullptr);
    ASSERT_TRUE(t->run_internal(std::span(&solo, 1), Require::Check).finished());
    EXPECT_FALSE(t->get_stdlib(solo.sys_info())->is_resolved(Stdlib::Row::uuid));
    state->commit_transaction(std::move(t));
  }
  std::unique_ptr<Transaction> next = state->new_transaction(Require::OnDemand, nullptr);
  const std::shared_ptr<const Stdlib> table = next->get_stdlib(solo.sys_info());
  EXPECT_TRUE(table->is_resolved(Stdlib::Row::uuid));
  EXPECT_EQ(table->uuid().cls().name().view(), "UUID");
}

TEST(StateSolve, AStateLooksUpEveryStandardClassAtOnceUnlessAskedForALazyTable) {
  // Dropping the trees of imported modules is a setting of its own: a one-shot check that
  // reports on every loaded module keeps the whole table.
  const struct {
    const char *name;
    bool keep_trees;
    bool lazy;
  } cases[] = {{"default", true, false},
               {"trees dropped", false, false},
               {"lazy", false, true},
               {"lazy, trees kept", true, true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    TestProject project(std::string("state_solve_table_setting_") + std::to_string(c.lazy) +
                        std::to_string(c.keep_trees));
    const Handle solo = project.handle(project.file("solo.py", "x = 1\n"));
    std::unique_ptr<State> state = project.state(std::nullopt);
    state->set_keep_dependency_trees(c.keep_trees);
    state->set_lazy_standard_classes(c.lazy);
    std::unique_ptr<Transaction> t = state->new_transaction(Require::OnDemand, nullptr);
    ASSERT_TRUE(t->run_internal(std::span(&solo, 1), Require::Check).finished());
    const std::shared_ptr<const Stdlib> table = t->get_stdlib(solo.sys_info());
    EXPECT_EQ(table->is_resolved(Stdlib::Row::uuid), !c.lazy);
    EXPECT_EQ(t->modules().contains(ModuleName::from_str("uuid")), !c.lazy);
    EXPECT_TRUE(table->is_resolved(Stdlib::Row::str));
  }
}

// Errors of a kind the configuration turns off are not kept for the run unless a suppression
// comment acts on them (they may make the comment count as used); what is shown is unchanged.
TEST(StateSolve, ErrorsOfTurnedOffKindsAreKeptOnlyUnderSuppressionComments) {
  TestProject project("state_solve_turned_off_kinds");
  project.adjust_config([](ConfigFile &c) {
    c.root.errors = ErrorDisplayConfig({{ErrorKind::BadAssignment, Severity::Ignore}});
  });
  project.file("m.py", "a: str = 1\n"
                       "b: str = 2  # type: ignore\n"
                       "def f() -> str:\n"
                       "    return 3\n");
  std::unique_ptr<State> state = project.state(std::nullopt);
  std::unique_ptr<CommittingTransaction> t =
      state->new_committable_transaction(Require::OnDemand, nullptr);
  std::vector<Handle> handles = project.handles();
  ASSERT_TRUE(t->run_internal(handles, Require::Check).finished());
  error::CollectedErrors collected = t->get_errors(handles).collect_errors();
  auto lines = [](const std::vector<error::Error> &errors) {
    std::vector<int> out;
    for (const error::Error &e : errors) out.push_back(static_cast<int>(e.start_line().get()));
    return out;
  };
  EXPECT_EQ(lines(collected.shown), (std::vector<int>{4}));
  EXPECT_EQ(lines(collected.suppressed), (std::vector<int>{2}));
  EXPECT_TRUE(collected.disabled.empty());
}

// The qualified-names switch of `reveal_type`, which only the command line sets: every name
// from outside `builtins` prints with its module, even where no other name clashes with it.
TEST(StateSolve, QualifiedRevealNamesQualifyEveryNameOutsideBuiltins) {
  struct Case {
    bool qualified;
    std::vector<std::string> revealed;
  };
  const Case cases[] = {
      {false, {"revealed type: A", "revealed type: int"}},
      {true, {"revealed type: m.A", "revealed type: int"}},
  };
  for (const Case &c : cases) {
    TestProject project(c.qualified ? "state_solve_reveal_qualified" : "state_solve_reveal_plain");
    project.adjust_config(
        [&](ConfigFile &config) { config.reveal_type_qualified_names = c.qualified; });
    project.file("m.py", "class A: ...\n");
    project.file("main.py", "from typing import reveal_type\nfrom m import A\n"
                            "reveal_type(A())\nreveal_type(len(''))\n");
    std::unique_ptr<State> state = project.state(std::nullopt);
    std::unique_ptr<CommittingTransaction> t =
        state->new_committable_transaction(Require::OnDemand, nullptr);
    std::vector<Handle> handles = project.handles();
    ASSERT_TRUE(t->run_internal(handles, Require::Check).finished());
    std::vector<std::string> revealed;
    for (const error::Error &e : t->get_errors(handles).collect_errors().reveal_types)
      revealed.push_back(e.msg_header());
    EXPECT_EQ(revealed, c.revealed) << c.qualified;
  }
}

// Cancels the transaction the first time the watched module reaches Answers.
class CancelWhenAnswered final : public Subscriber {
public:
  CancelWhenAnswered(Handle watched, CancellationHandle cancel)
      : watched_(std::move(watched)), cancel_(std::move(cancel)) {}
  void start_work(const Handle &) override {}
  void finish_work(const Transaction &, const Handle &, const std::shared_ptr<const Load> &,
                   bool) override {}
  void step_computed(const Handle &handle, Step step) override {
    if (step == Step::Answers && handle == watched_ && !fired_) {
      fired_ = true;
      cancel_.cancel();
    }
  }

private:
  Handle watched_;
  CancellationHandle cancel_;
  bool fired_ = false;
};

// A run cancelled while it solves a large module stops that solve a few keys later, not at
// the module's end: `other` is first read (and brought to Answers, which cancels) by `y`, about
// a twentieth of the way in. The module is left before its Solutions step with what it solved
// so far, and a later demand in the same transaction finishes it as a fresh state does.
TEST(StateSolve, ACancelledRunStopsAModulesSolveWithinAFewKeys) {
  TestProject project(testing::per_test_name("state_solve_cancel"));
  const Handle other = project.handle(project.file("other.py", "def g() -> int: ...\n"));
  std::string text = "import other\nw: str = 0\n";
  for (int i = 0; i < 200; ++i) text += fmt::format("a{} = {}\n", i, i);
  text += "y = other.g()\n";
  for (int i = 0; i < 4000; ++i) text += fmt::format("b{} = {}\n", i, i);
  text += "z: str = 1\n";
  const Handle big = project.handle(project.file("big.py", text));

  std::unique_ptr<State> state = project.state(std::nullopt);
  std::unique_ptr<CommittingTransaction> t =
      state->new_committable_transaction(Require::OnDemand, nullptr);
  t->set_subscriber(std::make_unique<CancelWhenAnswered>(other, t->cancellation_handle()));
  EXPECT_TRUE(t->run_internal(std::span(&big, 1), Require::Check).was_cancelled());
  ASSERT_SOLVABLE(*t, big);

  ModuleRef record = t->get_module_ex(big, Require::Check).first;
  EXPECT_EQ(record->state.steps.last(), std::optional<Step>(Step::Answers));
  EXPECT_EQ(record->state.steps.solutions.get(), nullptr);
  std::shared_ptr<const ModuleAnswers> answers = record->state.steps.answers.get();
  ASSERT_NE(answers, nullptr);
  const uint32_t keys =
      static_cast<uint32_t>(answers->answers->bindings().keys<binding::Key>().len());
  uint32_t solved = 0;
  for (uint32_t i = 1; i <= keys; ++i)
    solved += answers->answers->get_type_at(Idx<binding::Key>::new_(i)).has_value() ? 1 : 0;
  // Every statement before `y` has a key; the solve stops within one check interval after it.
  EXPECT_GE(solved, 200u);
  EXPECT_LE(solved, keys / 10) << "of " << keys << " keys";

  // As a transaction kept after a cancelled request does when asked about the module again.
  t->reset_cancellation();
  t->demand(record, Step::Solutions);
  const std::vector<std::string> finished =
      testing::shown_errors(t->get_errors(std::span(&big, 1)), project.root());
  std::unique_ptr<State> fresh_state = project.state(std::nullopt);
  std::unique_ptr<CommittingTransaction> fresh =
      fresh_state->new_committable_transaction(Require::OnDemand, nullptr);
  ASSERT_TRUE(fresh->run_internal(std::span(&big, 1), Require::Check).finished());
  const std::vector<std::string> expected =
      testing::shown_errors(fresh->get_errors(std::span(&big, 1)), project.root());
  EXPECT_EQ(expected.size(), 2u);
  EXPECT_EQ(finished, expected);
}

} // namespace
} // namespace torvane
