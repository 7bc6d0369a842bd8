// File: lib/alt/expr/expr_subscript_test.cpp
//
// Subscripts and operators over the real standard library: class objects, special forms and
// generic aliases subscripted as values, enum lookups by name, intersections and the results
// of several matching overloads, and the operands of `and` and `or` narrowed by the
// truthiness that selects them.

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/testing/test_modules.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace torvane::alt {
namespace {

using ::testing::AnyOf;
using ::testing::Contains;
using ::testing::Each;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using testing::TestModules;

// The module's errors, described "<kind> <line>:<col>: <header>", with the standard library.
std::vector<std::string> solve_with_stdlib(const std::string &text) {
  // The text is solved as the module `main`, so the line and column in each described error count
  // from the first line of `text`, with whatever imports the caller put before it.
  TestModules world;
  world.use_stdlib();
  world.add("main", text);
  return testing::describe_errors(world.solve("main").errors);
}

// The revealed types of every `reveal_type(...)` of the text, in source order.
std::vector<std::string> reveals(const std::vector<std::string> &errors) {
  // Each entry pairs the source line of a reveal with its type, because errors need not arrive in
  // source order.
  std::vector<std::pair<int, std::string>> found;
  for (const std::string &e : errors) {
    auto at = e.find("revealed type: ");
    if (e.rfind("reveal-type ", 0) != 0 || at == std::string::npos) continue;
    found.emplace_back(std::stoi(e.substr(12)), e.substr(at + 15));
  }
  // Sorting compares lines alone; the stable sort leaves reveals on one line in the order they
  // were reported.
  std::stable_sort(found.begin(), found.end(),
                   [](const auto &a, const auto &b) { return a.first < b.first; });
  std::vector<std::string> out;
  for (auto &f : found) out.push_back(std::move(f.second));
  return out;
}

// The reveals of `text` (after the common imports); no path of it reports an internal error.
void expect_reveals(const std::string &text, const std::vector<std::string> &want) {
  std::string full = "from typing import reveal_type\nfrom typing_extensions import Literal, "
                     "Optional, Union, Callable\n" +
                     text;
  std::vector<std::string> errors = solve_with_stdlib(full);
  // The whole list is compared, so a missing or extra reveal fails the test. Other errors do not,
  // apart from the internal errors ruled out next.
  EXPECT_EQ(reveals(errors), want) << full << ::testing::PrintToString(errors);
  EXPECT_THAT(errors, Not(Contains(StartsWith("internal-error ")))) << full;
}

TEST(ExprSubscriptTest, ClassObjectsAndSpecialFormsSubscriptToTheTypesTheyDenote) {
  // A subscripted class or form is itself a value, hence `type[...]` around each result except the
  // called `list[int]()`, which is an instance. The members of `Literal[1, 'a']` are displayed in
  // another order than they are written in.
  expect_reveals("reveal_type(list[int])\n"
                 "reveal_type(dict[str, int])\n"
                 "reveal_type(list[int]())\n"
                 "reveal_type(tuple[int, str])\n"
                 "reveal_type(tuple[int, ...])\n"
                 "reveal_type(type[int])\n"
                 "reveal_type(Optional[int])\n"
                 "reveal_type(Union[int, str])\n"
                 "reveal_type(Literal[1, 'a'])\n"
                 "reveal_type(Callable[[int], str])\n",
                 {"type[list[int]]", "type[dict[str, int]]", "list[int]", "type[tuple[int, str]]",
                  "type[tuple[int, ...]]", "type[type[int]]", "type[int | None]", "type[int | str]",
                  "type[Literal['a', 1]]", "type[(int) -> str]"});
}

TEST(ExprSubscriptTest, GenericAliasesTakeTheirArgumentsAsValues) {
  std::vector<std::string> errors = solve_with_stdlib("from typing import reveal_type\n"
                                                      "type Pair[T] = tuple[T, T]\n"
                                                      "reveal_type(Pair[int])\n"
                                                      "x: Pair[str] = ('a', 'b')\n"
                                                      "reveal_type(x)\n"
                                                      "Pair[int, str]\n");
  // Only the annotated `x` is pinned here: `Pair[str]` puts `str` for both uses of `T`. The reveal
  // of `Pair[int]` itself merely has to be free of errors.
  EXPECT_THAT(reveals(errors), Contains("tuple[str, str]"));
  EXPECT_THAT(errors, Contains(HasSubstr("Expected 1 type argument for `Pair`, got 2")));
  // Nothing else is reported: the alias applied to one argument is a valid type.
  EXPECT_THAT(errors, Each(AnyOf(StartsWith("reveal-type "),
                                 HasSubstr("Expected 1 type argument for `Pair`, got 2"))))
      << ::testing::PrintToString(errors);
}

TEST(ExprSubscriptTest, SubscriptErrorsOfClassesAndTypes) {
  // `error` is matched as a substring. Entries that start with a kind and position pin those too;
  // the others pin the message alone.
  struct Case {
    const char *text;
    const char *error;
  };
  const Case cases[] = {
      {"dict[str]\n", "bad-specialization 1:1: Expected 2 type arguments for `dict`, got 1"},
      {"class C: pass\nC[int]\n", "Expected 0 type arguments for `C`, got 1"},
      {"type[int][0]\n", "unsupported-operation 1:1: `type[type[int]]` is not subscriptable"},
      {"def f() -> None: ...\nf[0]\n", "`() -> None` is not subscriptable"},
  };
  for (const Case &c : cases) {
    EXPECT_THAT(solve_with_stdlib(c.text), Contains(HasSubstr(c.error))) << c.text;
  }
}

TEST(ExprSubscriptTest, ClassGetItemAndMetaclassGetItemAreCalled) {
  expect_reveals("class C:\n"
                 "    def __class_getitem__(cls, item: int) -> str: ...\n"
                 "class M(type):\n"
                 "    def __getitem__(cls, item: int) -> bytes: ...\n"
                 "class D(metaclass=M): ...\n"
                 "reveal_type(C[0])\n"
                 "reveal_type(D[0])\n",
                 {"str", "bytes"});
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
  // A known name on the class itself gives the member's literal. Through a `type[Color]`
  // parameter, or with a `str` that is not a literal, the result is just `Color`.
  EXPECT_THAT(reveals(errors), ::testing::ElementsAre("Literal[Color.RED]", "Color", "Color"));
  EXPECT_THAT(errors, Contains(HasSubstr("bad-index 7:7: Enum `Color` does not have a member named "
                                         "`PURPLE`")));
  EXPECT_THAT(errors, Contains(HasSubstr("bad-index 8:7: Enum `Color` can only be indexed by "
                                         "strings")));
  EXPECT_THAT(errors, Contains(HasSubstr("Enum type `type[Color]` can only be indexed by "
                                         "strings")));
}

TEST(ExprSubscriptTest, TypeParametersIndexThroughTheirBoundOrConstraints) {
  // `T` is indexed through its bound `list[int]`. `S` is indexed once per constraint: `str` gives
  // `str`, `bytes` gives `int`, and the results are joined.
  expect_reveals("def g[T: list[int]](x: T) -> None:\n"
                 "    reveal_type(x[0])\n"
                 "def h[S: (str, bytes)](x: S) -> None:\n"
                 "    reveal_type(x[0])\n",
                 {"int", "int | str"});
}

TEST(ExprSubscriptTest, BooleanOperandsAreNarrowedByTheDecidingTruthiness) {
  // In `x or 0` the `None` member can never be the result, and in `flag and 'a'` the left side
  // survives only as `False`. `s and 1` keeps `''`, the one falsy string, and `None and 1` never
  // reaches its second operand.
  expect_reveals("def f(x: int | None, xs: list[int] | None, flag: bool, s: str) -> None:\n"
                 "    reveal_type(x or 0)\n"
                 "    reveal_type(xs or [])\n"
                 "    reveal_type(flag and 'a')\n"
                 "    reveal_type(s and 1)\n"
                 "    reveal_type(None and 1)\n",
                 {"int", "list[int]", "Literal['a', False]", "Literal['', 1]", "None"});
}

} // namespace
} // namespace torvane::alt
