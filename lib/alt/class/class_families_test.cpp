// The class families' answers read through the query interface: ancestry, variance, abstract
// members and disjoint bases, and the standard library's classes; the class facts read where a
// class lives and those the context keeps per module. What users see of class
// statements, bases, orders, kinds and members is in test/corpus (classes/, mro/, slots/, ...).

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/class/class_facts.h"
#include "lib/alt/testing/test_modules.h"
#include "lib/alt/types/class_field.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace torvane::alt {
namespace {

using ::testing::ElementsAre;
using testing::TestModules;

// The class `name` of the module `s` solves; none when it defines no such class.
std::optional<Class> class_named(AnswersSolver &s, std::string_view name) {
  const uint32_t n = static_cast<uint32_t>(s.bindings().keys<binding::KeyClass>().len());
  for (uint32_t i = 1; i <= n; ++i) {
    const std::optional<Class> &c = s.get_idx(Idx<binding::KeyClass>::new_(i))->value;
    if (c && c->name().view() == name) return *c;
  }
  return std::nullopt;
}

// One module solved key by key on this thread, so its class answers can be read.
struct ClassRun {
  explicit ClassRun(std::string text)
      : answers(world.add("main", std::move(text))), ts(),
        solver(world, answers, ts, scope, answers->errors(), world.stdlib(), &world.lookup()) {}

  Class cls(std::string_view name) {
    if (std::optional<Class> c = class_named(solver, name)) return *c;
    ADD_FAILURE() << "no class " << name;
    return *solver.get_idx(Idx<binding::KeyClass>::new_(1))->value;
  }
  template <binding::Family F> const AnswerOf<binding::ClassKey<F>> &answer(std::string_view name) {
    Class c = cls(name);
    const auto *a =
        solver.get_from_module(c.module_name(), c.module().path(), binding::ClassKey<F>{c.index()});
    EXPECT_NE(a, nullptr);
    return *a;
  }
  TestModules world;
  std::shared_ptr<const Answers> answers;
  ThreadState ts;
  AnswerScope scope;
  AnswersSolver solver;
};

TEST(ClassFamiliesTest, AncestryQueriesReadTheAnswers) {
  ClassRun run("class A: pass\nclass B(A): pass\nclass C: pass\nclass D(B, Unknown): pass\n");
  AnswersQueries &q = run.solver.queries();
  Class a = run.cls("A"), b = run.cls("B"), c = run.cls("C"), d = run.cls("D");
  EXPECT_TRUE(q.has_superclass(b, a));
  EXPECT_TRUE(q.has_superclass(b, b));
  EXPECT_FALSE(q.has_superclass(a, b));
  EXPECT_FALSE(q.has_superclass(c, a));
  ASSERT_TRUE(q.get_ancestor(ClassType(b), a).has_value());
  EXPECT_EQ(display_string(q.get_ancestor(ClassType(b), a)->to_type()), "A");
  EXPECT_FALSE(q.get_ancestor(ClassType(c), a).has_value());
  EXPECT_FALSE(q.extends_any(ClassType(b)));
  EXPECT_TRUE(q.extends_any(ClassType(d)));
  EXPECT_TRUE(q.is_subclassable(ClassType(a)));
}

TEST(ClassFamiliesTest, VarianceAndAbstractMembersAreAnswered) {
  ClassRun run("class A: pass\n");
  EXPECT_EQ(display_string(run.answer<binding::Family::KeyVariance>("A")), "{}");
  EXPECT_TRUE(run.answer<binding::Family::KeyAbstractClassCheck>("A")
                  .unimplemented_abstract_methods.empty());
  EXPECT_FALSE(run.answer<binding::Family::KeyClassDisjointBase>("A").representative.has_value());
}

TEST(ClassFamiliesTest, RealStandardLibraryClassesAreAnalysed) {
  TestModules world;
  world.use_stdlib();
  const Stdlib &stdlib = world.stdlib();
  EXPECT_EQ(stdlib.int_().cls().module_name().as_str(), "builtins");
  EXPECT_EQ(stdlib.object().cls().name().view(), "object");
  auto main = world.add("main", "");
  ThreadState ts;
  AnswerScope scope;
  AnswersSolver solver(world, main, ts, scope, main->errors(), stdlib, &world.lookup());
  AnswersQueries &q = solver.queries();
  // `bool` derives from `int` in the builtins stub, and every class from `object`.
  EXPECT_TRUE(q.has_superclass(stdlib.bool_().cls(), stdlib.int_().cls()));
  EXPECT_FALSE(q.has_superclass(stdlib.int_().cls(), stdlib.bool_().cls()));
  EXPECT_TRUE(q.get_ancestor(stdlib.bool_(), stdlib.int_().cls()).has_value());
  EXPECT_TRUE(q.get_ancestor(stdlib.str(), stdlib.object().cls()).has_value());
}

std::vector<std::string> texts(const std::vector<Name> &names) {
  std::vector<std::string> out;
  for (const Name &n : names) out.emplace_back(n.view());
  return out;
}

TEST(ClassFamiliesTest, DeclaredMembersAreReadWhereTheClassLives) {
  TestModules world;
  auto lib = world.add("lib", "class B:\n    y: int = 1\n    z = 'a'\n");
  auto main = world.add("main", "class A:\n    x: int\n");
  ThreadState ts;
  AnswerScope scope;
  AnswersSolver here(world, main, ts, scope, main->errors(), world.stdlib(), &world.lookup());
  AnswersSolver there = here.for_module(lib, scope);
  std::optional<Class> a = class_named(here, "A");
  std::optional<Class> b = class_named(there, "B");
  ASSERT_TRUE(a.has_value());
  ASSERT_TRUE(b.has_value());
  // Asked from the context of `main`, the members of `B` come from the answers of `lib`.
  EXPECT_THAT(texts(get_declared_class_field_names(here, *b)), ElementsAre("y", "z"));
  std::shared_ptr<const ClassField> y = get_declared_class_field(here, *b, Name("y"));
  ASSERT_NE(y, nullptr);
  EXPECT_EQ(y, get_declared_class_field(there, *b, Name("y")));
  EXPECT_EQ(get_declared_class_field(here, *b, Name("x")), nullptr);
  EXPECT_THAT(texts(get_declared_class_field_names(here, *a)), ElementsAre("x"));
  EXPECT_NE(get_declared_class_field(here, *a, Name("x")), nullptr);
}

TEST(ClassFamiliesTest, EnumFactsAreKeptForEveryCopyOfTheContext) {
  TestModules world;
  world.use_stdlib();
  auto main =
      world.add("main", "from enum import Enum\nclass Color(Enum):\n    RED = 1\n    GREEN = 2\n"
                        "class Plain:\n    x = 1\n");
  ThreadState ts;
  AnswerScope scope;
  AnswersSolver s(world, main, ts, scope, main->errors(), world.stdlib(), &world.lookup());
  std::optional<Class> color = class_named(s, "Color");
  std::optional<Class> plain = class_named(s, "Plain");
  ASSERT_TRUE(color.has_value());
  ASSERT_TRUE(plain.has_value());
  std::shared_ptr<const ::torvane::narrow::EnumFacts> facts = class_enum_facts(s, *color);
  ASSERT_NE(facts, nullptr);
  EXPECT_EQ(facts->members.size(), 2u);
  EXPECT_EQ(facts->field_count, 2u);
  EXPECT_EQ(class_enum_facts(s, *plain), nullptr);
  // A copy of the context (a key solved on its own) reads the facts kept by the first.
  AnswersSolver copy = s;
  EXPECT_EQ(class_enum_facts(copy, *color), facts);
  EXPECT_NE(mro_lookup_memo(copy), nullptr);
  EXPECT_EQ(mro_lookup_memo(copy), mro_lookup_memo(s));
}

} // namespace
} // namespace torvane::alt
