// File: lib/alt/narrow/narrow_solve_test.cpp
//
// Type checks and narrowing through the module's solving context: failed checks reported with
// the wanted type, `check_and_return_type` continuing with the wanted type, and narrowed
// names solved from the binder's facts.

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/testing/test_modules.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace torvane::alt {
namespace {

using ::testing::Contains;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::TestModules;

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

error::TypeCheckContext variable_context() {
  return error::TypeCheckContext{
      error::TypeCheckKind{error::TypeCheckKind::AnnotatedVariable{"x"}}, {}, {}};
}

TEST(NarrowSolveTest, CheckTypeReportsAFailureWithTheWantedType) {
  TestModules world;
  auto answers = world.add("main", "x = 1\n");
  SolvingRun run(world, answers);
  Type a = Lit::str("a").to_explicit_type();
  Type b = Lit::str("b").to_explicit_type();
  py::TextRange range{0, 1};

  run.solver.check_type(a, a, range, run.errors, variable_context);
  EXPECT_THAT(run.taken(), IsEmpty());

  run.solver.check_type(b, a, range, run.errors, variable_context);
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
  EXPECT_EQ(run.solver.check_and_return_type(a, a, range, run.errors, variable_context), a);
  EXPECT_EQ(run.solver.check_and_return_type(b, a, range, run.errors, variable_context), a);
  std::vector<std::string> errors = run.taken();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_THAT(errors[0], HasSubstr("`Literal['b']` is not assignable to variable `x`"));
}

using testing::solve_text;

TEST(NarrowSolveTest, IdentityTestsNarrowTheNameInEachBranch) {
  // `c` cannot be found: its attributes are the error Any, so both branches are possible.
  const std::string prelude = "import c\nif c.d:\n  x = 1\nelse:\n  x = None\n";
  struct Case {
    std::string test;
    std::string then_type;
    std::string else_type;
  };
  const Case cases[] = {
      {"x is None", "None", "Literal[1]"},
      {"x is not None", "Literal[1]", "None"},
  };
  for (const Case &c : cases) {
    std::vector<std::string> errors =
        solve_text(prelude + "if " + c.test + ":\n  reveal_type(x)\nelse:\n  reveal_type(x)\n");
    EXPECT_THAT(errors, Contains("reveal-type 7:3: revealed type: " + c.then_type)) << c.test;
    EXPECT_THAT(errors, Contains("reveal-type 9:3: revealed type: " + c.else_type)) << c.test;
  }
}

TEST(NarrowSolveTest, NarrowingItselfReportsNothingOfItsOwn) {
  // Every report is about the test `c.d` (line 2); the narrowed reads of `x` add none.
  std::vector<std::string> errors = solve_text(
      "import c\nif c.d:\n  x = 1\nelse:\n  x = None\nif x is None:\n  y = x\nelse:\n  z = x\n");
  EXPECT_THAT(errors, Each(HasSubstr(" 2:4: "))) << ::testing::PrintToString(errors);
}

TEST(NarrowSolveTest, EqualityWithALiteralNarrowsByTheEqualityOfTheValuesClasses) {
  // Built-in value equality holds within a class (and across numbers, across bytes-like
  // values, between a subclass and its base); an `__eq__` written elsewhere may match anything.
  const std::string prelude = "from typing import Literal, reveal_type\n"
                              "class Token:\n"
                              "  def __eq__(self, other: object) -> bool:\n"
                              "    return True\n"
                              "class Name(str): ...\n";
  struct Case {
    std::string annotation;
    std::string test;
    std::string then_type;
  };
  const Case cases[] = {
      {"str", "x == 'a'", "Literal['a']"},
      {"Literal['a', 'b'] | None", "x == 'a'", "Literal['a']"},
      {"int | None", "x == 3", "Literal[3]"},
      {"bool", "x == True", "Literal[True]"},
      {"float", "x == 1", "float"},
      {"bytes | bytearray", "x == b'a'", "Literal[b'a'] | bytearray"},
      {"Token | None", "x == 'a'", "Token"},
      {"Name", "x == 'a'", "Name"},
      {"str | None", "x != 'a'", "str | None"},
  };
  for (const Case &c : cases) {
    TestModules world;
    world.use_stdlib();
    world.add("main", prelude + "def f(x: " + c.annotation + ") -> None:\n  if " + c.test +
                          ":\n    reveal_type(x)\n");
    std::vector<std::string> errors = testing::describe_errors(world.solve("main").errors);
    EXPECT_THAT(errors, ElementsAre("reveal-type 8:5: revealed type: " + c.then_type)) << c.test;
  }
}

} // namespace
} // namespace torvane::alt
