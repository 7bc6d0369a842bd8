// The solving machinery over whole modules bound from source text: keys forced in chosen
// orders, deep chains and hierarchies, the depth limit, answers read across modules and
// published for editors. What users see of simple forms, loops and branches is in
// test/corpus/engine/.

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/testing/test_modules.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace torvane::alt {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::TestModules;
using ::testing::UnorderedElementsAre;

using testing::solve_text;

// A solving run on this thread over one module, forcing keys in the order a test chooses.
struct SolvingRun {
  SolvingRun(TestModules &world, std::shared_ptr<const Answers> answers,
             std::optional<uint32_t> depth_limit = {})
      : ts(depth_limit, std::nullopt),
        solver(world, answers, ts, scope, answers->errors(), world.stdlib(), &world.lookup()) {}

  // Every main-family key, last first: the first demand runs down the whole module.
  void force_keys_backwards() {
    const uint32_t n = static_cast<uint32_t>(solver.bindings().keys<binding::Key>().len());
    for (uint32_t i = n; i >= 1; --i) (void)solver.get_idx(Idx<binding::Key>::new_(i));
  }
  std::vector<std::string> errors() {
    return testing::describe_errors(solver.answers().errors().take_errors());
  }

  ThreadState ts;
  AnswerScope scope;
  AnswersSolver solver;
};

std::string chain(size_t n) {
  std::string text = "x0 = 1\n";
  for (size_t i = 1; i < n; ++i) text += fmt::format("x{} = x{}\n", i, i - 1);
  text += fmt::format("reveal_type(x{})\n", n - 1);
  return text;
}

// Reads of a few modules in runs and in turn, as solving makes them: every read answers its
// own module's provider (the same one each time), chosen once per module in the scope.
TEST(AnswerScopeTest, EachModulesProviderIsChosenOnceWhateverTheOrderOfReads) {
  AnswerScope scope;
  constexpr size_t kModules = 4;
  const std::array<int, kModules> modules{0, 1, 2, 3};
  std::array<int, kModules> chosen{};
  std::array<const AnswerProvider *, kModules> first{};
  for (char c : std::string_view("aabababcbcacddabcddaab")) {
    const size_t m = static_cast<size_t>(c - 'a');
    const AnswerProvider &provider = scope.module_provider(&modules[m], [&] {
      ++chosen[m];
      return AnswerProvider{AnswerProvider::Kind::Answers, std::make_shared<size_t>(m)};
    });
    ASSERT_NE(provider.identity(), nullptr) << c;
    EXPECT_EQ(*static_cast<const size_t *>(provider.identity()), m) << c;
    if (first[m] == nullptr) first[m] = &provider;
    EXPECT_EQ(&provider, first[m]) << c;
  }
  for (size_t m = 0; m < kModules; ++m) EXPECT_EQ(chosen[m], 1) << m;
  EXPECT_EQ(scope.provider_count(), kModules);
}

// A scope that reads many modules (more than it keeps in its short list): the modules read
// first and those read later are each found again, forwards, backwards and by strides, with
// the provider chosen on the first read.
TEST(AnswerScopeTest, AScopeReadingManyModulesFindsEachOnesProviderAgain) {
  AnswerScope scope;
  constexpr size_t kModules = 40;
  std::array<int, kModules> modules{};
  std::array<int, kModules> chosen{};
  std::array<const AnswerProvider *, kModules> first{};
  auto read = [&](size_t m) {
    const AnswerProvider &provider = scope.module_provider(&modules[m], [&] {
      ++chosen[m];
      return AnswerProvider{AnswerProvider::Kind::Answers, std::make_shared<size_t>(m)};
    });
    ASSERT_NE(provider.identity(), nullptr) << m;
    EXPECT_EQ(*static_cast<const size_t *>(provider.identity()), m) << m;
    if (first[m] == nullptr) first[m] = &provider;
    EXPECT_EQ(&provider, first[m]) << m;
  };
  for (size_t m = 0; m < kModules; ++m) read(m);
  for (size_t m = kModules; m-- > 0;) read(m);
  for (size_t stride : {3, 7, 17}) {
    for (size_t i = 0; i < kModules; ++i) read((i * stride) % kModules);
  }
  for (size_t m = 0; m < kModules; ++m) EXPECT_EQ(chosen[m], 1) << m;
  EXPECT_EQ(scope.provider_count(), kModules);
}

// A scope emptied between uses (as the loop over top-level keys does) holds nothing of the
// earlier use: the providers and detached answers are dropped, and every module's provider is
// chosen again on its next read, also for modules past the scope's own short lists.
TEST(AnswerScopeTest, AReleasedScopeDropsWhatItHeldAndChoosesProvidersAgain) {
  AnswerScope scope;
  constexpr size_t kModules = 20;
  std::array<int, kModules> modules{};
  std::array<std::shared_ptr<size_t>, kModules> holders;
  for (size_t m = 0; m < kModules; ++m) holders[m] = std::make_shared<size_t>(m);
  for (size_t round = 0; round < 3; ++round) {
    const size_t count = round == 1 ? 3 : kModules;
    std::array<int, kModules> chosen{};
    auto read = [&](size_t m) {
      const AnswerProvider &provider = scope.module_provider(&modules[m], [&] {
        ++chosen[m];
        return AnswerProvider{AnswerProvider::Kind::Answers, holders[m]};
      });
      EXPECT_EQ(provider.identity(), holders[m].get()) << round << " " << m;
    };
    for (size_t m = 0; m < count; ++m) read(m);
    for (size_t m = count; m-- > 0;) read(m);
    (void)scope.add_detached(AnyAnswer::from_value<int>(7));
    for (size_t m = 0; m < kModules; ++m) {
      EXPECT_EQ(chosen[m], m < count ? 1 : 0) << round << " " << m;
      EXPECT_EQ(holders[m].use_count(), m < count ? 2 : 1) << round << " " << m;
    }
    EXPECT_EQ(scope.provider_count(), count);
    EXPECT_EQ(scope.detached_count(), 1u);
    scope.release_all();
    EXPECT_EQ(scope.provider_count(), 0u);
    EXPECT_EQ(scope.detached_count(), 0u);
    EXPECT_EQ(scope.retained_generation_count(), 0u);
    for (size_t m = 0; m < kModules; ++m) EXPECT_EQ(holders[m].use_count(), 1) << round << " " << m;
  }
}

TEST(AnswersSolverTest, AnAttributeOfAnUnknownClassIsUnknown) {
  // Without the builtins, `int` has no class to read from: the value is Any, never a
  // plausible type.
  EXPECT_THAT(solve_text("x = (1).real\nreveal_type(x)\n"),
              Contains("reveal-type 2:1: revealed type: Unknown"));
}

// A reveal_type call with the wrong arguments is reported at its argument list, like the other
// special calls, and its keywords are still named.
TEST(AnswersSolverTest, AMiscountedRevealIsReportedAtItsArguments) {
  EXPECT_THAT(
      solve_text("x = 1\nreveal_type(x, x, k=1)\n"),
      ::testing::IsSupersetOf(
          {"bad-argument-count 2:12: reveal_type needs 1 positional argument, got 2",
           "unexpected-keyword 2:19: `reveal_type` got an unexpected keyword argument `k`"}));
}

TEST(AnswersSolverTest, ForwardedKeyIsPublishedAsAnAliasOfItsTarget) {
  TestModules world;
  auto answers = world.add("main", "x = 1\ny = x\n");
  SolvingRun run(world, answers);
  const binding::Bindings &b = answers->bindings();
  // The read of `x` forwards to its definition: both slots hold the same answer.
  Idx<binding::Key> def = b.key_to_idx(binding::Key::definition(py::TextRange{0, 1}));
  Idx<binding::Key> read = b.key_to_idx(binding::Key::bound_name(py::TextRange{10, 11}));
  ForceResult<TypeInfo> r = run.solver.get_idx(read);
  ASSERT_TRUE(r.published);
  EXPECT_EQ(r.answer, run.solver.get_idx(def).answer);
  EXPECT_EQ(r->display(), "Literal[1]");
}

TEST(AnswersSolverTest, FiftyThousandChainedAssignmentsEndWithAnAnswer) {
  TestModules world;
  auto answers = world.add("main", chain(50000));
  SolvingRun run(world, answers);
  run.force_keys_backwards();
  EXPECT_THAT(run.errors(), ElementsAre("reveal-type 50001:1: revealed type: Literal[1]"));
}

// A class hierarchy 2,000 deep, its deepest class demanded first: the demand runs through the
// metadata, bases and method resolution order of every ancestor before anything is published.
TEST(AnswersSolverTest, TwoThousandDeepClassHierarchyEndsWithAnAnswer) {
  std::string text = "class C0:\n    a: int = 1\n";
  for (int i = 1; i < 2000; ++i) text += fmt::format("class C{}(C{}): pass\n", i, i - 1);
  text += "reveal_type(C1999().a)\n";
  TestModules world;
  world.use_stdlib();
  auto answers = world.add("main", text);
  SolvingRun run(world, answers);
  run.force_keys_backwards();
  std::vector<std::string> errors = run.errors();
  EXPECT_THAT(errors, Contains("reveal-type 2002:1: revealed type: int"));
  EXPECT_THAT(errors, ::testing::Not(Contains(HasSubstr("internal-error"))));
}

TEST(AnswersSolverTest, DepthLimitReportsAndAnswersAPlaceholder) {
  TestModules world;
  auto answers = world.add("main", chain(20));
  SolvingRun run(world, answers, /*depth_limit=*/3);
  run.force_keys_backwards();
  std::vector<std::string> errors = run.errors();
  EXPECT_THAT(errors,
              Contains(HasSubstr("Recursion depth limit (3) exceeded; possible stack overflow "
                                 "prevented")));
  // The run still ends with every key answered.
  EXPECT_THAT(errors, Contains(HasSubstr("revealed type: ")));
}

TEST(AnswersSolverTest, ExportOfAnotherModuleIsSolvedOnTheAskingThread) {
  TestModules world;
  auto lib = world.add("lib", "x = 1\n");
  auto main = world.add("main", "");
  SolvingRun run(world, main);
  const Type *x = run.solver.get_from_export(ModuleName::from_str("lib"), std::nullopt, "x");
  ASSERT_NE(x, nullptr);
  // An exported name holds its literal's class.
  EXPECT_EQ(display_string(*x), "int");
  EXPECT_EQ(world.lookups("lib"), 1u);
  EXPECT_EQ(run.solver.get_from_export(ModuleName::from_str("lib"), std::nullopt, "nope"), nullptr);
  EXPECT_EQ(run.solver.get_from_export(ModuleName::from_str("missing"), std::nullopt, "x"),
            nullptr);
  // The answer was published in lib's own table.
  EXPECT_TRUE(lib->slot(Idx<binding::KeyExport>::new_(1)).get() != nullptr);
  // Once lib is finished (its answers dropped) the name is read from its solutions by text:
  // the same answer object.
  world.solve("lib");
  EXPECT_EQ(run.solver.get_from_export(ModuleName::from_str("lib"), std::nullopt, "x"), x);
  EXPECT_EQ(run.solver.get_from_export(ModuleName::from_str("lib"), std::nullopt, "nope"), nullptr);
  EXPECT_THAT(run.errors(), ::testing::Not(Contains(HasSubstr("internal-error"))));
}

// The class `name` that module `module` exports, read through `solver`.
Class exported_class(AnswersSolver &solver, std::string_view module, std::string_view name) {
  const Type *t = solver.get_from_export(ModuleName::from_str(module), std::nullopt, name);
  EXPECT_NE(t, nullptr);
  EXPECT_TRUE(t != nullptr && t->is(TypeKind::ClassDef));
  return Class(t->shared_record<TypeKind::ClassDef>());
}

TEST(AnswersSolverTest, ForeignKeyMissingIsFatalInTheFirstRunAndAbsentAfterwards) {
  TestModules world;
  auto lib = world.add("lib", "class C: pass\n");
  auto main = world.add("main", "");
  SolvingRun run(world, main);
  const ModuleName name = ModuleName::from_str("lib");
  const binding::KeyClassMetadata known{exported_class(run.solver, "lib", "C").index()};
  const binding::KeyClassMetadata unknown{ClassDefIndex{7}};
  EXPECT_NE(run.solver.get_from_module(name, lib->module_path(), known), nullptr);
  // The first run on a state never sees another module's tables without a key it asks for.
  EXPECT_DEATH((void)run.solver.get_from_module(name, lib->module_path(), unknown),
               "LookupAnswer::get failed to find key, lib KeyClassMetadata\\(7\\) "
               "\\(concurrent changes\\?\\)");
  // A later run may read a module that changed under it: the key is absent.
  world.set_started_runs(2);
  EXPECT_EQ(run.solver.get_from_module(name, lib->module_path(), unknown), nullptr);
  // The same from the module's solutions once it is finished.
  (void)world.solve("lib");
  EXPECT_NE(run.solver.get_from_module(name, lib->module_path(), known), nullptr);
  EXPECT_EQ(run.solver.get_from_module(name, lib->module_path(), unknown), nullptr);
  world.set_started_runs(1);
  EXPECT_DEATH((void)run.solver.get_from_module(name, lib->module_path(), unknown),
               "LookupAnswer::get failed to find key, lib KeyClassMetadata\\(7\\)");
}

TEST(AnswersSolverTest, ClassKeyedAnswersAreReadWhereTheClassIsDefined) {
  TestModules world;
  world.use_stdlib();
  auto lib = world.add("lib", "class Box[T]:\n    def get(self) -> T: ...\n");
  auto main = world.add("main", "class Local[T]:\n    def put(self, x: T) -> None: ...\n");
  SolvingRun run(world, main);
  const Class box = exported_class(run.solver, "lib", "Box");
  const size_t before = world.lookups("lib");
  const VarianceMap *variance = run.solver.get_from_class(box, binding::KeyVariance{box.index()});
  ASSERT_NE(variance, nullptr);
  EXPECT_EQ(variance, run.solver.get_from_module(box.module_name(), box.module().path(),
                                                 binding::KeyVariance{box.index()}));
  EXPECT_GT(world.lookups("lib"), before);
  EXPECT_NE(run.solver.get_from_class(box, binding::KeyClassSubscriptSymmetry{box.index()}),
            nullptr);
  // A class of the module being solved is read from its own tables, with no lookup.
  const Class local = exported_class(run.solver, "main", "Local");
  const size_t lookups_of_main = world.lookups("main");
  EXPECT_NE(run.solver.get_from_class(local, binding::KeyVariance{local.index()}), nullptr);
  EXPECT_EQ(world.lookups("main"), lookups_of_main);
  EXPECT_THAT(run.errors(), ::testing::Not(Contains(HasSubstr("internal-error"))));
}

TEST(AnswersSolverTest, TryGetFromExportAsksTheExportTableFirst) {
  TestModules world;
  auto lib = world.add("lib", "x = 1\n_hidden = 2\n");
  auto main = world.add("main", "");
  SolvingRun run(world, main);
  const ModuleName name = ModuleName::from_str("lib");
  // A name the module does not export: absent, and the module's answers are not read.
  EXPECT_EQ(run.solver.try_get_from_export(name, "nope"), nullptr);
  EXPECT_EQ(world.lookups("lib"), 0u);
  EXPECT_EQ(lib->slot(Idx<binding::KeyExport>::new_(1)).get(), nullptr);
  const Type *x = run.solver.try_get_from_export(name, "x");
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(display_string(*x), "int");
  EXPECT_EQ(x, run.solver.get_from_export(name, std::nullopt, "x"));
  (void)world.solve("lib");
  EXPECT_EQ(run.solver.try_get_from_export(name, "x"), x);
  EXPECT_EQ(run.solver.try_get_from_export(name, "nope"), nullptr);
}

TEST(AnswersSolverTest, RevealedNamesAreQualifiedWhenTheModuleIsSoAsked) {
  // Asked to (the command line's `--reveal-type-qualified-names`), `reveal_type` writes every
  // name with its module, except the builtins; otherwise only names that clash.
  const std::string main = "class A: ...\ndef f(x: A, y: int, z: list[A]) -> None:\n"
                           "    reveal_type(x)\n    reveal_type(y)\n    reveal_type(z)\n";
  std::vector<std::string> seen[2];
  for (bool qualified : {false, true}) {
    TestModules world;
    world.use_stdlib();
    AnswersOptions options;
    options.solver.reveal_type_qualified_names = qualified;
    world.add("main", main, options);
    seen[qualified] = testing::describe_errors(world.solve("main").errors);
  }
  EXPECT_THAT(seen[0], UnorderedElementsAre("reveal-type 3:5: revealed type: A",
                                            "reveal-type 4:5: revealed type: int",
                                            "reveal-type 5:5: revealed type: list[A]"));
  EXPECT_THAT(seen[1], UnorderedElementsAre("reveal-type 3:5: revealed type: main.A",
                                            "reveal-type 4:5: revealed type: int",
                                            "reveal-type 5:5: revealed type: list[main.A]"));
}

TEST(AnswersSolverTest, FinishedModulesAreReadLikeLiveOnes) {
  // Exported names and the declared fields of classes, read from a module that is still live
  // and from one that is finished, give the same types.
  const std::string lib = "class C:\n    a: int = 1\n    def m(self) -> str: ...\nx = C()\n";
  const std::string main = "from lib import C, x\nreveal_type(x.a)\nreveal_type(C().m())\n"
                           "reveal_type(x)\n";
  std::vector<std::string> seen[2];
  for (bool finished : {false, true}) {
    TestModules world;
    world.use_stdlib();
    world.add("lib", lib);
    world.add("main", main);
    if (finished) (void)world.solve("lib");
    seen[finished] = testing::describe_errors(world.solve("main").errors);
  }
  EXPECT_THAT(seen[1], Contains("reveal-type 2:1: revealed type: int"));
  EXPECT_THAT(seen[1], Contains("reveal-type 3:1: revealed type: str"));
  EXPECT_THAT(seen[1], Contains("reveal-type 4:1: revealed type: C"));
  EXPECT_EQ(seen[0], seen[1]);
}

// The editor's queries read published answers only: none before the module is solved, the
// answers' types after.
TEST(AnswersSolverTest, EditorQueriesReadPublishedAnswers) {
  const std::string text = "class C:\n    a: int = 1\n    b = 2\n    class N: ...\n"
                           "    def m(self) -> None: ...\nx: str = 's'\n";
  TestModules world;
  world.use_stdlib();
  auto answers = world.add("main", text);
  const binding::Bindings &b = answers->bindings();
  // The definition key of a name, found by the text just before it.
  auto def_at = [&](std::string_view before, std::string_view name) {
    uint32_t start = static_cast<uint32_t>(text.find(before) + before.size());
    return b.key_to_idx(
        binding::Key::definition(py::TextRange{start, start + static_cast<uint32_t>(name.size())}));
  };
  const Idx<binding::Key> a = def_at("    ", "a"), bb = def_at("1\n    ", "b"),
                          n = def_at("    class ", "N"), m = def_at("def ", "m"),
                          x = def_at("None: ...\n", "x");
  EXPECT_EQ(answers->get_type_at(x), std::nullopt);
  EXPECT_EQ(answers->get_class_field_type_at_definition(a), std::nullopt);
  (void)world.solve("main");
  auto shown = [](const std::optional<Type> &t) {
    return t ? display_string(*t) : std::string("none");
  };
  EXPECT_EQ(shown(answers->get_type_at(x)), "str");
  EXPECT_EQ(shown(answers->get_class_field_type_at_definition(a)), "int");
  EXPECT_EQ(shown(answers->get_class_field_type_at_definition(n)), "type[C.N]");
  // Unannotated attributes and methods have no type at their definition.
  EXPECT_EQ(shown(answers->get_class_field_type_at_definition(bb)), "none");
  EXPECT_EQ(shown(answers->get_class_field_type_at_definition(m)), "none");
  // A definition outside any class defines no field.
  EXPECT_EQ(shown(answers->get_class_field_type_at_definition(x)), "none");
  std::vector<std::string> annotations;
  for (uint32_t i = 1; i <= b.keys<binding::KeyAnnotation>().len(); ++i) {
    annotations.push_back(
        shown(answers->get_annotation_type_at(Idx<binding::KeyAnnotation>::new_(i))));
  }
  EXPECT_THAT(annotations, Contains("str"));
  EXPECT_THAT(annotations, Contains("int"));
}

// The keys `changed_exports` reported, with their names as text.
struct ExportChanges {
  std::vector<std::string> keys;
  template <class F> void add_key(const typename F::Key &k, const binding::NameTable *names) {
    keys.push_back("changed " + exported_key_named(k, *names).name.str());
  }
  template <class F>
  void add_key_existence(const typename F::Key &k, const binding::NameTable *names) {
    keys.push_back("existence " + exported_key_named(k, *names).name.str());
  }
};

TEST(AnswersSolverTest, SolutionsOfTwoRunsReportChangedExports) {
  auto solutions_of = [](std::string text) {
    TestModules world;
    world.add("m", std::move(text));
    return world.solve("m").solutions;
  };
  auto a = solutions_of("x = 1\n");
  ExportChanges same;
  a->changed_exports(*solutions_of("x = 2\n"), same);
  EXPECT_TRUE(same.keys.empty()); // both export `int`
  ExportChanges changed;
  a->changed_exports(*solutions_of("x = 'a'\n"), changed);
  EXPECT_THAT(changed.keys, ElementsAre("changed x"));
  // Each run numbers its names afresh: keys pair by the name's text, not by its number.
  auto xy = solutions_of("x = 1\ny = 'a'\n");
  ExportChanges reordered;
  xy->changed_exports(*solutions_of("y = 'a'\nx = 1\n"), reordered);
  EXPECT_TRUE(reordered.keys.empty());
  ExportChanges renamed;
  a->changed_exports(*solutions_of("z = 1\n"), renamed);
  EXPECT_THAT(renamed.keys, ElementsAre("existence z", "existence x"));
}

TEST(AnswersSolverTest, TheSolverQueriesAnswerForTheContextTheyAreReachedFrom) {
  TestModules world;
  auto main = world.add("main", "x = 1\n");
  auto other = world.add("other", "y = 1\n");
  SolvingRun run(world, main);
  AnswerScope scope;
  AnswersSolver copy = run.solver;
  AnswersSolver there = run.solver.for_module(other, scope);
  EXPECT_EQ(&run.solver.queries().context(), &run.solver);
  EXPECT_EQ(&copy.queries().context(), &copy);
  EXPECT_EQ(&there.queries().context(), &there);
  EXPECT_EQ(&there.queries().stdlib(), &world.stdlib());
  EXPECT_FALSE(there.queries().is_iterating_cycle());
  // A context assigned another keeps its own adapter, now answering for what it became.
  SolvingContextAnswers &held = copy.queries();
  copy = there;
  EXPECT_EQ(&held, &copy.queries());
  EXPECT_EQ(&held.context(), &copy);
  EXPECT_EQ(&held.context().answers(), other.get());
}

} // namespace
} // namespace torvane::alt
