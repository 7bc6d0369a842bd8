// Type checks and narrowing through the module's solving context: failed checks reported with
// the wanted type, and `check_and_return_type` continuing with the wanted type. Narrowed names
// as users see them are in test/corpus/narrowing/.

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/narrow/narrow_ops.h"
#include "lib/alt/testing/test_modules.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace torvane::alt {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::TestModules;

// Bundles what one check needs. Members are initialized in declaration order, so `ts` and `scope`
// must stay above `solver`, whose constructor receives them. The solver gets the collector of the
// answers, while `errors` is a separate one that the tests pass to each check, so `taken` shows
// only what went there.
struct SolvingRun {
  SolvingRun(TestModules &world, std::shared_ptr<const Answers> answers)
      : ts(std::nullopt, std::nullopt),
        solver(world, answers, ts, scope, answers->errors(), world.stdlib(), &world.lookup()),
        errors(answers->module(), error::ErrorStyle::Delayed) {}

  std::vector<std::string> taken() { return testing::describe_errors(errors.take_errors()); }

  ThreadState ts;
  AnswerScope scope;
  AnswersSolver solver;
  error::ErrorCollector errors;
};

// Passed by name as the callable the checks expect; its variable name `x` is what appears in the
// messages.
error::TypeCheckContext variable_context() {
  return error::TypeCheckContext{
      error::TypeCheckKind{error::TypeCheckKind::AnnotatedVariable{"x"}}, {}, {}};
}

TEST(NarrowSolveTest, CheckTypeReportsAFailureWithTheWantedType) {
  TestModules world;
  // The source only provides a module to solve in; the checked types are built by hand, and the
  // range 0 to 1 covers `x`, hence `1:1` in the message.
  auto answers = world.add("main", "x = 1\n");
  SolvingRun run(world, answers);
  Type a = Lit::str("a").to_explicit_type();
  Type b = Lit::str("b").to_explicit_type();
  py::TextRange range{0, 1};

  check_type(run.solver, a, a, range, run.errors, variable_context);
  EXPECT_THAT(run.taken(), IsEmpty());

  // The argument order is got, then want: swapping them would swap the two literals in the
  // message.
  check_type(run.solver, b, a, range, run.errors, variable_context);
  EXPECT_THAT(run.taken(), ElementsAre("bad-assignment 1:1: `Literal['b']` is not assignable to "
                                       "variable `x` with type `Literal['a']`"));
}

TEST(NarrowSolveTest, CheckAndReturnTypeContinuesWithTheWantedTypeOnFailure) {
  TestModules world;
  auto answers = world.add("main", "x = 1\n");
  SolvingRun run(world, answers);
  Type a = Lit::str("a").to_explicit_type();
  Type b = Lit::str("b").to_explicit_type();
  py::TextRange range{0, 1};
  EXPECT_EQ(check_and_return_type(run.solver, a, a, range, run.errors, variable_context), a);
  // Only this failing call tells the two answers apart, since in the passing one got and want are
  // the same type.
  EXPECT_EQ(check_and_return_type(run.solver, b, a, range, run.errors, variable_context), a);
  std::vector<std::string> errors = run.taken();
  // Exactly one error from two calls: the passing check adds none, and answering the wanted type
  // does not silence the failure.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_THAT(errors[0], HasSubstr("`Literal['b']` is not assignable to variable `x`"));
}

} // namespace
} // namespace torvane::alt
