// File: lib/alt/shapes/type_shape_dsl/shape_dsl_validate_test.cpp
//
// Shape-function declarations validated across modules: a helper imported from another module
// is a validated shape function there, so chains of helpers resolve, and a caller sees the
// helper's own domains.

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

// Solves small in-memory modules and checks that shape functions imported from another module are
// accepted, and that their domains are enforced at the call.
constexpr std::string_view kDslDimkits = R"(
from typing import Any, TypeVar
_F = TypeVar("_F")
class Int: ...
class IntTuple: ...
class IntTuples: ...
def type_shape_dsl_function(f: _F) -> _F: ...
)";

// `middle` calls `inner` and tests `n` for `None`, so a caller in another module depends on a
// chain of two helpers and on narrowing.
constexpr std::string_view kHelpers = R"(
from dimkits import Int, IntTuple, type_shape_dsl_function

@type_shape_dsl_function
def inner(x: IntTuple) -> IntTuple:
    return x

@type_shape_dsl_function
def middle(x: IntTuple, n: Int | None) -> IntTuple:
    if n is None:
        return inner(x)
    return x
)";

// The stub and helper modules are added before the solve, and the errors returned are those of
// `main`.
std::vector<std::string> solve_main(std::string_view text) {
  TestModules world;
  world.use_stdlib();
  world.add_with_path("dimkits", "dimkits/__init__.pyi", std::string(kDslDimkits));
  world.add("helpers", std::string(kHelpers));
  world.add("main", std::string(text));
  return testing::describe_errors(world.solve("main").errors);
}

// An empty list shows that `outer`, which passes matching domains through, gives no errors at all.
TEST(ShapeDslValidateTest, ImportedHelpersAreValidatedShapeFunctions) {
  EXPECT_THAT(solve_main(R"(
from dimkits import Int, IntTuple, type_shape_dsl_function
from helpers import middle

@type_shape_dsl_function
def outer(x: IntTuple, n: Int | None) -> IntTuple:
    return middle(x, n)
)"),
              IsEmpty());
}

// `swapped` passes `n` first, so argument 1 has `Int | None` where `IntTuple` is expected, and
// both arguments also give type errors. `other_result` declares `IntTuples` for an `IntTuple`
// result. `ElementsAre` fixes both the number and the order of the five errors.
TEST(ShapeDslValidateTest, ImportedHelperDomainsAreChecked) {
  EXPECT_THAT(solve_main(R"(
from dimkits import Int, IntTuple, IntTuples, type_shape_dsl_function
from helpers import middle

@type_shape_dsl_function
def swapped(x: IntTuple, n: Int | None) -> IntTuple:
    return middle(n, x)

@type_shape_dsl_function
def other_result(x: IntTuple, n: Int | None) -> IntTuples:
    return middle(x, n)
)"),
              ElementsAre(HasSubstr("DSL helper argument domains are incompatible with `middle`: "
                                    "argument 1 has domain `Int | None`, expected `IntTuple`"),
                          HasSubstr("bad-argument-type"), HasSubstr("bad-argument-type"),
                          HasSubstr("DSL helper result domain must match the caller result "
                                    "domain"),
                          HasSubstr("bad-return")));
}

} // namespace
} // namespace torvane::alt
