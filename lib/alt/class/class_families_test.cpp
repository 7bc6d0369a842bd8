// The class families' answers read through the query interface: ancestry, variance, abstract
// members and disjoint bases, and the standard library's classes. What users see of class
// statements, bases, orders, kinds and members is in test/corpus (classes/, mro/, slots/, ...).

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/testing/test_modules.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace torvane::alt {
namespace {

using testing::TestModules;

// One module solved key by key on this thread, so its class answers can be read.
struct ClassRun {
  explicit ClassRun(std::string text)
      : answers(world.add("main", std::move(text))), ts(),
        solver(world, answers, ts, scope, answers->errors(), world.stdlib(), &world.lookup()) {}

  Class cls(std::string_view name) {
    const uint32_t n = static_cast<uint32_t>(solver.bindings().keys<binding::KeyClass>().len());
    for (uint32_t i = 1; i <= n; ++i) {
      const std::optional<Class> &c = solver.get_idx(Idx<binding::KeyClass>::new_(i))->value;
      if (c && c->name().view() == name) return *c;
    }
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
  AnswersQueries &q = run.solver;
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
  AnswersQueries &q = solver;
  // `bool` derives from `int` in the builtins stub, and every class from `object`.
  EXPECT_TRUE(q.has_superclass(stdlib.bool_().cls(), stdlib.int_().cls()));
  EXPECT_FALSE(q.has_superclass(stdlib.int_().cls(), stdlib.bool_().cls()));
  EXPECT_TRUE(q.get_ancestor(stdlib.bool_(), stdlib.int_().cls()).has_value());
  EXPECT_TRUE(q.get_ancestor(stdlib.str(), stdlib.object().cls()).has_value());
}

} // namespace
} // namespace torvane::alt
