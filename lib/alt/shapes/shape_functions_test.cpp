// The checks of how a function's dimension-kit type parameters are bound by its parameters.

#include "lib/alt/testing/test_modules.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace torvane::alt {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::TestModules;

constexpr std::string_view kDimkitParams = R"(
from typing import Generic, TypeVar
_F = TypeVar("_F")
class Flag: ...
class Index: ...
class NamedInts: ...
class CaptureNamedInts(Generic[_F]): ...
)";

std::vector<std::string> solve_signatures(std::string_view text) {
  TestModules world;
  world.use_stdlib();
  world.add_with_path("dimkits", "dimkits/__init__.pyi", std::string(kDimkitParams));
  AnswersOptions options;
  options.solver.tensor_shapes_available = true;
  world.add("main", std::string(text), options);
  return testing::describe_errors(world.solve("main").errors);
}

// Every report lands on the function name, so only the order of the checks orders them: all
// `Flag` parameters, then all `Index` ones, then the `NamedInts` ones, whatever order the type
// parameters are declared in.
TEST(ShapeFunctionsTest, ParameterSourcesAreCheckedOneKindAtATime) {
  std::vector<std::string> errors = solve_signatures(R"(
from dimkits import Flag, Index, NamedInts

def f[N: NamedInts, I: Index, F: Flag[int], G: Flag[str]](a: int) -> None: ...
)");
  EXPECT_THAT(errors,
              ElementsAre(HasSubstr("`Flag` type parameter `F` must directly annotate exactly one "
                                    "function parameter, found 0"),
                          HasSubstr("`Flag` type parameter `G`"),
                          HasSubstr("`Index` type parameter `I`"),
                          HasSubstr("`NamedInts` type parameter `N`")));
}

} // namespace
} // namespace torvane::alt
