// File: lib/alt/expr_subscript_test.cpp
//
// Subscripts and operators over the real standard library: class objects, special forms and
// generic aliases subscripted as values, enum lookups by name, intersections and the results
// of several matching overloads, and the operands of `and` and `or` narrowed by the
// truthiness that selects them.

#include "lib/alt/answers_solver.h"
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

// The module's errors, described "<kind> <line>:<col>: <header>", with the standard library.
std::vector<std::string> solve_with_stdlib(const std::string &text) {
  // A new world is built on each call, so modules added for one text are not there for the next.
  TestModules world;
  world.use_stdlib();
  world.add("main", text);
  return testing::describe_errors(world.solve("main").errors);
}

// The revealed types of every `reveal_type(...)` of the text, in order.
std::vector<std::string> reveals(const std::vector<std::string> &errors) {
  std::vector<std::string> out;
  for (const std::string &e : errors) {
    auto at = e.find("revealed type: ");
    // The kind has to open the line, so an error of another kind that merely quotes the marker is
    // not taken for a reveal. The marker is 15 characters long, so the kept part starts at the
    // type itself.
    if (e.rfind("reveal-type", 0) == 0 && at != std::string::npos) out.push_back(e.substr(at + 15));
  }
  return out;
}

// `prelude` is any number of source lines joined by newlines and may be empty; `type` is the exact
// text the reveal must print.
struct RevealCase {
  const char *prelude;
  const char *expr;
  const char *type;
};

// Runs every case in one module (one standard-library load) and compares the reveals.
void expect_reveals(std::initializer_list<RevealCase> cases) {
  std::string text =
      "from typing import reveal_type\nfrom typing_extensions import Any, Literal, Optional, "
      "Union, Callable\n";
  int n = 0;
  for (const RevealCase &c : cases) {
    // Each case in a function of its own, so that preludes do not clash.
    text += "def case" + std::to_string(n++) + "() -> None:\n";
    std::string prelude = c.prelude;
    size_t start = 0;
    while (start < prelude.size()) {
      size_t end = prelude.find('\n', start);
      // The last line has no newline after it, so its end is the end of the string; `start` then
      // becomes size + 1 and the loop stops. Each line gains four spaces and keeps its own
      // indentation, so `class C:` lands at 4 and its `def` at 8. An empty prelude adds no line.
      if (end == std::string::npos) end = prelude.size();
      text += "    " + prelude.substr(start, end - start) + "\n";
      start = end + 1;
    }
    // One reveal per function, written in case order, is what lets the results be matched by index
    // below.
    text += "    reveal_type(" + std::string(c.expr) + ")\n";
  }
  std::vector<std::string> errors = solve_with_stdlib(text);
  std::vector<std::string> got = reveals(errors);
  // An assertion, not an expectation: it leaves the function when a reveal is missing, so that
  // `got[i]` cannot run past the end.
  ASSERT_EQ(got.size(), cases.size()) << ::testing::PrintToString(errors);
  size_t i = 0;
  for (const RevealCase &c : cases) {
    EXPECT_EQ(got[i], c.type) << c.prelude << c.expr;
    ++i;
  }
  EXPECT_THAT(errors, Not(Contains(HasSubstr("internal-error")))) << text;
}

// A subscripted class is itself a value, hence the `type[...]` around it, and calling it takes
// that layer off: `list[int]()` reveals `list[int]`. For `type[int]` the layer comes on top of the
// one written, giving `type[type[int]]`.
TEST(ExprSubscriptTest, ClassObjectsAndSpecialFormsSubscriptToTheTypesTheyDenote) {
  expect_reveals({
      {"", "list[int]", "type[list[int]]"},
      {"", "dict[str, int]", "type[dict[str, int]]"},
      {"", "list[int]()", "list[int]"},
      {"x = dict[str, list[int]]", "x()", "dict[str, list[int]]"},
      {"", "tuple[int, str]", "type[tuple[int, str]]"},
      {"", "tuple[int, ...]", "type[tuple[int, ...]]"},
      {"", "type[int]", "type[type[int]]"},
      {"", "Optional[int]", "type[int | None]"},
      {"", "Union[int, str]", "type[int | str]"},
      {"", "Literal[1, 'a']", "type[Literal[1, 'a']]"},
      {"", "Callable[[int], str]", "type[(int) -> str]"},
  });
}

// With `T` = `str`, the body `tuple[T, T]` has to show as `tuple[str, str]`, so the annotation is
// seen through to the alias's body.
TEST(ExprSubscriptTest, GenericAliasesTakeTheirArgumentsAsValues) {
  std::vector<std::string> errors = solve_with_stdlib("from typing import reveal_type\n"
                                                      "type Pair[T] = tuple[T, T]\n"
                                                      "reveal_type(Pair[int])\n"
                                                      "x: Pair[str] = ('a', 'b')\n"
                                                      "reveal_type(x)\n"
                                                      "Pair[int, str]\n");
  EXPECT_THAT(reveals(errors), Contains("tuple[str, str]"));
  EXPECT_THAT(errors, Contains(HasSubstr("Expected 1 type argument for `Pair`, got 2")));
  EXPECT_THAT(errors, Not(Contains(HasSubstr("internal-error"))));
}

// Matching is by substring, so a case may pin the kind and position, as `1:1` does, or only the
// message.
TEST(ExprSubscriptTest, SubscriptErrorsOfClassesAndTypes) {
  struct Case {
    const char *text;
    const char *error;
  };
  const Case cases[] = {
      {"dict[str]\n", "bad-specialization 1:1: Expected 2 type arguments for `dict`, got 1"},
      {"class C: pass\nC[int]\n", "Expected 0 type arguments for `C`, got 1"},
      {"type[int][0]\n", "unsupported-operation 1:1: `type[int]` is not subscriptable"},
      {"def f() -> None: ...\nf[0]\n", "`() -> None` is not subscriptable"},
  };
  for (const Case &c : cases) {
    EXPECT_THAT(solve_with_stdlib(c.text), Contains(HasSubstr(c.error))) << c.text;
  }
}

// `C[0]` finds the hook on the class itself, while `D[0]` finds `__getitem__` on the metaclass,
// whose instance `D` is.
TEST(ExprSubscriptTest, ClassGetItemAndMetaclassGetItemAreCalled) {
  expect_reveals({
      {"class C:\n    def __class_getitem__(cls, item: int) -> str: ...", "C[0]", "str"},
      {"class M(type):\n    def __getitem__(cls, item: int) -> bytes: ...\nclass D(metaclass=M): "
       "...",
       "D[0]", "bytes"},
  });
}

TEST(ExprSubscriptTest, EnumsAreIndexedByMemberName) {
  const std::string prelude = "from enum import Enum\n"
                              "from typing import reveal_type\n"
                              "class Color(Enum):\n"
                              "    RED = 1\n"
                              "    BLUE = 2\n";
  std::vector<std::string> errors =
      solve_with_stdlib(prelude + "reveal_type(Color['RED'])\n"
                                  "Color['PURPLE']\n"
                                  "Color[0]\n"
                                  "def f(cls: type[Color], s: str) -> None:\n"
                                  "    reveal_type(cls['RED'])\n"
                                  "    reveal_type(Color[s])\n"
                                  "    cls[0]\n");
  // Only a literal name on the class itself gives the member; a `type[Color]` value or a plain
  // `str` key gives just `Color`.
  EXPECT_THAT(reveals(errors), ::testing::ElementsAre("Literal[Color.RED]", "Color", "Color"));
  EXPECT_THAT(errors, Contains(HasSubstr("bad-index 7:7: Enum `Color` does not have a member named "
                                         "`PURPLE`")));
  EXPECT_THAT(errors, Contains(HasSubstr("bad-index 8:7: Enum `Color` can only be indexed by "
                                         "strings")));
  EXPECT_THAT(errors, Contains(HasSubstr("Enum type `type[Color]` can only be indexed by "
                                         "strings")));
}

// In the constrained case `'a'` selects `str`, whose element is again a `str`; selecting `bytes`
// would have given `int`.
TEST(ExprSubscriptTest, TypeParametersIndexThroughTheirBoundWithThemselvesAsReceiver) {
  expect_reveals({
      {"def g[T: list[int]](x: T) -> T: return x", "g([1])[0]", "int"},
      {"def g[T: (str, bytes)](x: T) -> T: return x", "g('a')[0]", "str"},
  });
}

// The left operand contributes only what can decide the result. `None` is never true, so `x or 0`
// drops it, and `x and 1` on a `None` never reaches the `1`. A `str` that stops an `and` must be
// empty, hence `Literal['']`.
TEST(ExprSubscriptTest, BooleanOperandsAreNarrowedByTheDecidingTruthiness) {
  expect_reveals({
      {"x: int | None = None", "x or 0", "int"},
      {"x: list[int] | None = None", "x or []", "list[int]"},
      {"x: str = ''", "x and 1", "Literal[''] | Literal[1]"},
      {"x: bool = True", "x and 'a'", "Literal[False, 'a']"},
      {"x: None = None", "x and 1", "None"},
  });
}

} // namespace
} // namespace torvane::alt
