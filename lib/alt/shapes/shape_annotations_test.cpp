// Tensor shapes read from annotations with the per-module switch off: a registered
// shaped-array class reads no shape argument, while `IntTuple[...]` reads dimensions either way.

#include "lib/alt/testing/test_modules.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace torvane::alt {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using testing::TestModules;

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

// The switch follows whether the companion package is found, so a checked project never has
// the package without the switch: only a module solved here can (the switch on is in
// test/corpus/shapes/annotation_shapes.py).
TEST(ShapeAnnotationsTest, RegisteredClassesReadNoShapesWhileTheSwitchIsOff) {
  // The class is an ordinary generic class and its argument an ordinary type argument.
  std::vector<std::string> off = solve_main(kMain, false);
  EXPECT_THAT(off, Contains(HasSubstr("revealed type: IntTuple[N, 3]")));
  for (const std::string &e : off) EXPECT_THAT(e, ::testing::Not(HasSubstr("Tensor[[2, N]]")));
}

} // namespace
} // namespace torvane::alt
