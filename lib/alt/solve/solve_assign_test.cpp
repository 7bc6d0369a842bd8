// File: lib/alt/solve/solve_assign_test.cpp
//
// Binding solving through whole modules: names, chained and unpacking assignments, loop
// targets, imports of modules, returns and yields, each bound from source text and solved
// through the real key families.

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/testing/test_modules.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace torvane::alt {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::TestModules;

using testing::solve_text;

// The answers of every main-family key bound as `kind`, in key order.
std::vector<std::string> answers_of_kind(std::string text, binding::BindingKind kind) {
  TestModules world;
  auto answers = world.add("main", std::move(text));
  ThreadState ts(std::nullopt, std::nullopt);
  AnswerScope scope;
  AnswersSolver solver(world, answers, ts, scope, answers->errors(), world.stdlib(),
                       &world.lookup());
  std::vector<std::string> out;
  const binding::Bindings &b = answers->bindings();
  const uint32_t n = static_cast<uint32_t>(b.keys<binding::Key>().len());
  for (uint32_t i = 1; i <= n; ++i) {
    Idx<binding::Key> idx = Idx<binding::Key>::new_(i);
    if (b.get(idx).kind() == kind) out.push_back(solver.get_idx(idx)->display());
  }
  return out;
}

TEST(SolveAssignTest, ValuesFlowThroughAssignments) {
  struct Case {
    const char *text;
    const char *revealed;
  };
  const Case cases[] = {
      {"x = y = 1\nreveal_type(x)\n", "revealed type: Literal[1]"},
      {"x = y = 'a'\nreveal_type(y)\n", "revealed type: Literal['a']"},
      {"x = None\nreveal_type(x)\n", "revealed type: None"},
  };
  for (const Case &c : cases) {
    EXPECT_THAT(solve_text(c.text), Contains(HasSubstr(c.revealed))) << c.text;
  }
}

TEST(SolveAssignTest, UnknownLoopTargetIsReportedAtTheName) {
  // The iterable's type is unknown (an attribute of a module that cannot be found, whose
  // failed import is the error), so the target is.
  std::vector<std::string> errors = solve_text("import c\nfor x in c.d:\n  pass\n");
  EXPECT_THAT(errors, Contains("unknown-from-error 2:10: The type of `x` is unknown because it "
                               "comes from an error"));
}

TEST(SolveAssignTest, UnpackingAStringLiteralChecksItsLength) {
  EXPECT_THAT(solve_text("a, b = 'abc'\n"),
              Contains("bad-unpacking 1:1: Cannot unpack Literal['abc'] (of size 3) into 2 "
                       "values"));
  EXPECT_THAT(solve_text("a, b = 'ab'\n"), Not(Contains(HasSubstr("bad-unpacking"))));
  EXPECT_THAT(solve_text("a, *b, c = 'a'\n"),
              Contains(HasSubstr("Cannot unpack Literal['a'] (of size 1) into 2+ values")));
  // Characters, not bytes, count.
  EXPECT_THAT(solve_text("a, b = '\xc3\xa9\xc3\xa9'\n"), Not(Contains(HasSubstr("bad-unpacking"))));
}

TEST(SolveAssignTest, ReturnTypesAreInferredFromReturnsAndTheImplicitEnd) {
  struct Case {
    const char *text;
    const char *return_type;
  };
  // A parameter annotation makes the return type inferred rather than unknown.
  const Case cases[] = {
      {"def f(c: int):\n  pass\n", "None"},
      {"def f(c: int):\n  if c:\n    return 1\n", "Literal[1] | None"},
      {"def f(c: int):\n  return 'a'\n", "Literal['a']"},
      {"async def f(c: int):\n  return 1\n", "Coroutine[Unknown, Unknown, Literal[1]]"},
      {"def g(c: int):\n  yield 1\n  return 's'\n", "Generator[Literal[1], Unknown, Literal['s']]"},
      {"async def g(c: int):\n  yield 1\n", "AsyncGenerator[Literal[1], Unknown]"},
      // Without any annotation the return type is not inferred.
      {"def f():\n  return 1\n", "Unknown"},
  };
  for (const Case &c : cases) {
    EXPECT_THAT(answers_of_kind(c.text, binding::BindingKind::ReturnType),
                ::testing::ElementsAre(c.return_type))
        << c.text;
  }
}

TEST(SolveAssignTest, ReturnsInAsyncGeneratorsAndYieldsOutsideFunctions) {
  EXPECT_THAT(solve_text("async def g(c: int):\n  yield 1\n  return 5\n"),
              Contains("bad-return 3:10: Return statement with value is not allowed in async "
                       "generator"));
  EXPECT_THAT(solve_text("x = lambda: (yield)\nyield 1\n"),
              Contains(HasSubstr("Invalid `yield` outside of a function")));
}

TEST(SolveAssignTest, DottedImportsOfOnePackageAccumulate) {
  TestModules world;
  world.add("a", "");
  world.add("a.b", "");
  world.add("a.c", "");
  world.add("main", "import a.b\nimport a.c\nreveal_type(a)\n");
  std::vector<std::string> errors = testing::describe_errors(world.solve("main").errors);
  EXPECT_THAT(errors, Contains(HasSubstr("revealed type: Module[a]")));
  EXPECT_THAT(errors, Not(Contains(HasSubstr("missing-import"))));
}

TEST(SolveAssignTest, AFunctionEndBehindADecidedTestIsNeverReached) {
  EXPECT_THAT(
      answers_of_kind("def f(c: int):\n  if 1:\n    return 1\n", binding::BindingKind::ReturnType),
      ::testing::ElementsAre("Literal[1]"));
  EXPECT_THAT(answers_of_kind("def f(c: int):\n  if c:\n    return 1\n  else:\n    return 'a'\n",
                              binding::BindingKind::ReturnType),
              ::testing::ElementsAre("Literal['a', 1]"));
}

// The errors of module `main` in a world of the standard library and the given modules.
std::vector<std::string>
errors_with_stdlib(std::initializer_list<std::pair<const char *, const char *>> modules) {
  TestModules world;
  world.use_stdlib();
  for (const auto &[name, text] : modules) world.add(name, text);
  return testing::describe_errors(world.solve("main").errors);
}

TEST(SolveAssignTest, AnImportedDeclaredNameHasItsDeclaredType) {
  std::vector<std::string> errors = errors_with_stdlib(
      {{"a", "x: int = 'a'\ny: float = 1\nz: int | None = None\n"},
       {"main", "from a import x, y, z\nreveal_type(x)\nreveal_type(y)\nreveal_type(z)\n"}});
  EXPECT_THAT(errors, Contains(HasSubstr("revealed type: int")));
  EXPECT_THAT(errors, Contains(HasSubstr("revealed type: float")));
  EXPECT_THAT(errors, Contains(HasSubstr("revealed type: int | None")));
  EXPECT_THAT(errors, Not(Contains(HasSubstr("internal-error"))));
}

TEST(SolveAssignTest, ImplicitAliasesStandForTheirTypeInAnnotations) {
  struct Case {
    const char *text;
    const char *revealed;
  };
  const Case cases[] = {
      {"A = list[int]\ndef f(a: A):\n  reveal_type(a)\n", "revealed type: list[int]"},
      // A union keeps the alias's name for display.
      {"A = int | None\ndef f(a: A):\n  reveal_type(a)\n", "revealed type: A"},
  };
  for (const Case &c : cases) {
    std::vector<std::string> errors = errors_with_stdlib({{"main", c.text}});
    EXPECT_THAT(errors, Contains(HasSubstr(c.revealed))) << c.text;
    EXPECT_THAT(errors, Not(Contains(HasSubstr("internal-error")))) << c.text;
  }
}

TEST(SolveAssignTest, SuperStartsAfterTheNamedClass) {
  const char *classes = "class A:\n  def f(self) -> int: ...\n"
                        "class B(A):\n  def f(self) -> str: ...\n"
                        "class C(B):\n  def f(self) -> bytes: ...\n";
  struct Case {
    const char *body;
    const char *expected;
  };
  const Case cases[] = {
      {"def g(c: C):\n  reveal_type(super(C, c).f())\n", "revealed type: str"},
      {"def g(c: C):\n  reveal_type(super(B, c).f())\n", "revealed type: int"},
      {"def g(c: C):\n  reveal_type(super(object, c))\n", "revealed type: super"},
      {"def g(a: A):\n  super(B, a)\n",
       "Illegal `super(type[B], A)` call: `A` is not an instance or subclass of `type[B]`"},
      {"def g(c: C):\n  super(c, c)\n", "Expected first argument to `super` to be a class object"},
  };
  for (const Case &c : cases) {
    std::string text = std::string(classes) + c.body;
    std::vector<std::string> errors = errors_with_stdlib({{"main", text.c_str()}});
    EXPECT_THAT(errors, Contains(HasSubstr(c.expected))) << c.body;
    EXPECT_THAT(errors, Not(Contains(HasSubstr("internal-error")))) << c.body;
  }
}

} // namespace
} // namespace torvane::alt
