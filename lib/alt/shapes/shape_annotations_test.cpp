// File: lib/alt/shapes/shape_annotations_test.cpp
//
// Tensor shapes read from annotations, with the per-module switch on and off: a registered
// shaped-array class reads its shape argument only while the switch is on; `Int[...]` and
// `IntTuple[...]` read dimensions either way.

#include "lib/alt/testing/test_modules.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace torvane::alt {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::TestModules;
using ::testing::UnorderedElementsAre;

constexpr std::string_view kDimkits = R"(
from typing import Any, Callable, TypeVar
_F = TypeVar("_F")
class Int: ...
class IntTuple: ...
class IntVar: ...
class Elements: ...
def shaped_array(shape: str, builtin_indexing: bool = False) -> Callable[[_F], _F]: ...
)";

constexpr std::string_view kMain = R"(
from typing import reveal_type
from dimkits import IntTuple, IntVar, shaped_array

@shaped_array(shape="S")
class Tensor[S]: ...

def f[N: IntVar](a: Tensor[[2, N]], b: IntTuple[N, 3]) -> None:
    reveal_type(a)
    reveal_type(b)
)";

std::vector<std::string> solve_main(std::string_view text, bool shapes) {
  TestModules world;
  world.use_stdlib();
  world.add_with_path("dimkits", "dimkits/__init__.pyi", std::string(kDimkits));
  AnswersOptions options;
  options.solver.tensor_shapes_available = shapes;
  world.add("main", std::string(text), options);
  return testing::describe_errors(world.solve("main").errors);
}

TEST(ShapeAnnotationsTest, RegisteredClassesReadShapesOnlyWhileTheSwitchIsOn) {
  EXPECT_THAT(solve_main(kMain, true),
              UnorderedElementsAre(HasSubstr("revealed type: Tensor[[2, N]]"),
                                   HasSubstr("revealed type: IntTuple[N, 3]")));
  // Off: the class is an ordinary generic class and its argument an ordinary type argument.
  std::vector<std::string> off = solve_main(kMain, false);
  EXPECT_THAT(off, Contains(HasSubstr("revealed type: IntTuple[N, 3]")));
  for (const std::string &e : off) EXPECT_THAT(e, ::testing::Not(HasSubstr("Tensor[[2, N]]")));
}

TEST(ShapeAnnotationsTest, MalformedShapeArgumentsAreReportedOnce) {
  struct Case {
    std::string annotation;
    std::string message;
  };
  const Case cases[] = {
      {"Tensor[[2, -3]]", "Tensor shape dimension must be non-negative, got -3"},
      {"Tensor[[2 @ 3]]", "Unsupported operator `@` in tensor shape dimension"},
      {"Tensor[[abs(x=1)]]", "`abs` requires exactly one positional integer argument"},
      {"IntTuple[[1]]", "Tensor shape dimensions must be integer literals, string literals, type "
                        "variables, or expressions, got `list[int]`"},
      {"IntTuple[IntVar[1, 2]]", "Expected 1 argument for `IntVar`, got 2"},
      {"IntTuple[*Elements[1, 2]]", "Expected 1 type argument for `Elements`, got 2"},
  };
  for (const Case &c : cases) {
    std::string text = "from dimkits import IntTuple, IntVar, Elements, shaped_array\n"
                       "@shaped_array(shape=\"S\")\n"
                       "class Tensor[S]: ...\n"
                       "def f(a: " +
                       c.annotation + ") -> None: ...\n";
    std::vector<std::string> errors = solve_main(text, true);
    EXPECT_THAT(errors, ElementsAre(HasSubstr(c.message))) << c.annotation;
  }
}

TEST(ShapeAnnotationsTest, ShapeDeclarationMustNameATypeVarOrIntVarParameter) {
  std::string text = "from dimkits import shaped_array\n"
                     "@shaped_array(shape=\"P\")\n"
                     "class A[**P]: ...\n"
                     "@shaped_array(shape=\"S\")\n"
                     "class B[S]: ...\n";
  EXPECT_THAT(solve_main(text, true),
              ElementsAre(HasSubstr("Shape parameter `P` must be a `TypeVar` or `IntVar`, got "
                                    "`ParamSpec`")));
  EXPECT_THAT(solve_main("x: int = 1\n", true), IsEmpty());
}

} // namespace
} // namespace torvane::alt
