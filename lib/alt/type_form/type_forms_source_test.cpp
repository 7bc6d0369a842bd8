// File: lib/alt/type_form/type_forms_source_test.cpp
//
// Type forms in whole modules: annotations, declarations of type variables, type parameter
// lists and aliases, solved through the real key families.

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/testing/test_modules.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace torvane::alt {
namespace {

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::TestModules;

using testing::solve_text;

// Each text is a complete module solved by itself, so rows can reuse names such as `x` and `T`.
// Rows that begin with a kind and position pin down where the error lands; rows with only a
// message leave the position open.
struct Case {
  const char *text;
  const char *error; // "<kind> <line>:<col>: <message>" or a part of it
};

// Takes a pointer pair so that tables of different lengths share one loop. A row passes as soon as
// one reported error contains its text, so further errors from the same module do not fail it.
// EXPECT rather than ASSERT keeps the loop going after a failure, and the streamed module text
// tells which row failed.
void expect_reported(const Case *begin, const Case *end) {
  for (const Case *c = begin; c != end; ++c) {
    EXPECT_THAT(solve_text(c->text), Contains(HasSubstr(c->error))) << c->text;
  }
}

// Positions are one-based and point at the annotation, not at the variable: in `x: [1]` the name,
// colon and space fill columns 1 to 3, so the list starts at 1:4.
TEST(TypeFormsSourceTest, AnnotationSyntax) {
  const Case cases[] = {
      {"x: 1 + 2\n", "invalid-annotation 1:4: Binary operation `+` cannot be used in annotations"},
      {"x: [1]\n", "invalid-annotation 1:4: List literal cannot be used in annotations"},
      {"x: (1, 2)\n", "Tuple literal cannot be used in annotations"},
      {"x: 3\n", "Number literal cannot be used in annotations"},
      {"x: True\n", "Bool literal cannot be used in annotations"},
      {"x: -y\n", "Unary operation cannot be used in annotations"},
      {"x: a if b else c\n", "If expression cannot be used in annotations"},
      {"x: {}\n", "Dict literal cannot be used in annotations"},
      {"x: f(1)\n", "invalid-annotation 1:4: Function call cannot be used in annotations"},
      {"x: (a or b)\n", "Boolean operation cannot be used in annotations"},
      {"x: lambda: 1\n", "Lambda definition cannot be used in annotations"},
      {"x: f()[0]\n", "Invalid subscript expression cannot be used in annotations"},
  };
  expect_reported(std::begin(cases), std::end(cases));
  // `None` is a constant like `True` or `3`, but it is also a valid type, so it must not fall
  // under the literal rule above. Matching on the error kind makes this fail for an
  // invalid-annotation error with whatever wording.
  EXPECT_THAT(solve_text("x: None = None\n"), Not(Contains(HasSubstr("invalid-annotation"))));
}

TEST(TypeFormsSourceTest, TypeVarDeclarations) {
  const Case cases[] = {
      {"from typing import TypeVar\nT = TypeVar('U')\n",
       "invalid-type-var 2:5: TypeVar must be assigned to a variable named `U`"},
      {"from typing import TypeVar\nT = TypeVar(1)\n",
       "invalid-type-var 2:13: Expected first argument of TypeVar to be a string literal"},
      {"from typing import TypeVar\nT = TypeVar('T', name='T')\n",
       "Multiple values for argument `name`"},
      {"from typing import TypeVar\nT = TypeVar()\n", "Missing `name` argument"},
      {"from typing import TypeVar\nT = TypeVar('T', int)\n",
       "Expected at least 2 constraints in TypeVar `T`, got 1"},
      {"from typing import TypeVar\nT = TypeVar('T', int, str, bound=int)\n",
       "TypeVar cannot have both constraints and bound"},
      {"from typing import TypeVar\nT = TypeVar('T', covariant=True, contravariant=True)\n",
       "invalid-type-var 2:34: Contradictory variance specifications"},
      {"from typing import TypeVar\nT = TypeVar('T', frob=1)\n",
       "Unexpected keyword argument `frob` to TypeVar"},
      {"from typing import TypeVar\nT = TypeVar('T', **kw)\n",
       "Cannot pass unpacked keyword arguments to TypeVar"},
      {"from typing import ParamSpec\nP = ParamSpec('Q')\n",
       "invalid-param-spec 2:5: ParamSpec must be assigned to a variable named `Q`"},
      {"from typing import ParamSpec\nP = ParamSpec('P', frob=1)\n",
       "Unexpected keyword argument `frob` to ParamSpec"},
      {"from typing import TypeVarTuple\nTs = TypeVarTuple('Ts', int)\n",
       "invalid-type-var-tuple 2:25: Unexpected positional argument to TypeVarTuple"},
      {"from typing import TypeVarTuple\nTs = TypeVarTuple('Ts', default=int)\n",
       "Default for `TypeVarTuple` must be an unpacked tuple form or another `TypeVarTuple`"},
  };
  expect_reported(std::begin(cases), std::end(cases));
  // A name given only by keyword is accepted; an extra positional is fine for ParamSpec.
  EXPECT_THAT(solve_text("from typing import TypeVar\nT = TypeVar(name='T')\n"),
              Not(Contains(HasSubstr("invalid-type-var"))));
  // The extra argument `1` is not even a type, which shows that ParamSpec does not check it as a
  // constraint. The same position in TypeVarTuple is an error in the table above.
  EXPECT_THAT(solve_text("from typing import ParamSpec\nP = ParamSpec('P', 1)\n"),
              Not(Contains(HasSubstr("invalid-param-spec"))));
  // A false flag is ignored.
  EXPECT_THAT(solve_text("from typing import TypeVar\nT = TypeVar('T', covariant=False, "
                         "contravariant=True)\n"),
              Not(Contains(HasSubstr("Contradictory"))));
}

// Type parameters written in brackets are held to the same rules as declared ones, so the
// constraint message here is the one `TypeVar('T', int)` gets.
TEST(TypeFormsSourceTest, ScopedTypeParameters) {
  // A parenthesised tuple after the colon is a constraint list, not a bound, so `(int,)` is a list
  // of length one. AllOf inside Contains requires a single error to hold both the kind and the
  // message; two separate Contains checks could be met by two different errors.
  EXPECT_THAT(solve_text("def f[T: (int,)](): ...\n"),
              Contains(AllOf(HasSubstr("invalid-type-var"),
                             HasSubstr("Expected at least 2 constraints in TypeVar `T`, got 1"))));
  // The order matters because arguments fill parameters from the left: `A[str]` would give `str`
  // to `T` and leave `U` with neither an argument nor a default.
  EXPECT_THAT(solve_text("type A[T = int, U] = dict[T, U]\n"),
              Contains(AllOf(HasSubstr("invalid-type-var"),
                             HasSubstr("Type parameter `U` without a default cannot follow "
                                       "type parameter `T` with a default"))));
  // The alias value is `int` and uses neither tuple, so the error must come from checking the
  // parameter list itself and not from a use of `Ts` or `Us`.
  EXPECT_THAT(solve_text("type A[*Ts, *Us] = int\n"),
              Contains(HasSubstr("Type parameters for type alias may not have more than one "
                                 "TypeVarTuple")));
  // `int` is a good default for an ordinary type variable but is not a list of parameters. Only
  // the start of the message is matched.
  EXPECT_THAT(solve_text("type A[**P = int] = int\n"),
              Contains(HasSubstr("Default for `ParamSpec` must be a parameter list")));
}

// The second row shows that another union member does not break the cycle: replacing `A` in `A |
// None` gives `A | None` again, with `A` still directly in the union and no type constructor
// around it.
TEST(TypeFormsSourceTest, AliasesThatReferOnlyToThemselves) {
  const Case cases[] = {
      {"type A = A\n", "Found cyclic self-reference in `A`"},
      {"type A = A | None\n", "Found cyclic self-reference in `A`"},
  };
  expect_reported(std::begin(cases), std::end(cases));
}

// The annotation `TypeAlias` is valid here; the error is about the assigned value, which is held
// to annotation syntax and gets the same message as `x: 1 + 2`.
TEST(TypeFormsSourceTest, AliasValueMustBeATypeForm) {
  EXPECT_THAT(solve_text("from typing import TypeAlias\nX: TypeAlias = 1 + 2\n"),
              Contains(HasSubstr("Binary operation `+` cannot be used in annotations")));
}

// `Meta` derives from `type`, which makes it a metaclass. `Plain` has the same method and is the
// control: it shows that the error depends on the base class and not on `Self` as a return
// annotation.
TEST(TypeFormsSourceTest, SelfInAMetaclassIsReported) {
  TestModules world;
  world.use_stdlib();
  world.add("main", "from typing_extensions import Self\n"
                    "class Meta(type):\n"
                    "    def make(cls) -> Self: ...\n"
                    "class Plain:\n"
                    "    def make(self) -> Self: ...\n");
  std::vector<std::string> errors = testing::describe_errors(world.solve("main").errors);
  EXPECT_THAT(errors, Contains(HasSubstr("invalid-annotation 3:22: `Self` cannot be used in a "
                                         "metaclass")));
  EXPECT_THAT(errors, Not(Contains(HasSubstr("invalid-annotation 5:"))));
}

TEST(TypeFormsSourceTest, ProxyMethodStandsOnlyAsAClassMember) {
  TestModules world;
  world.use_stdlib();
  // The test supplies this module itself. The class body is only `...`, so nothing in it marks the
  // class as special, and the restriction has to come from the solver.
  world.add("dimkits", "from typing import Generic, TypeVar\n"
                       "T = TypeVar('T')\n"
                       "class ProxyMethod(Generic[T]): ...\n");
  world.add("main", "from dimkits import ProxyMethod\n"
                    "class C:\n"
                    "    forward: ProxyMethod['run']\n"
                    "def f(p: ProxyMethod['run']) -> None: ...\n"
                    "def g(p: list[ProxyMethod['run']]) -> None: ...\n"
                    "x: ProxyMethod = ProxyMethod()\n");
  std::vector<std::string> errors = testing::describe_errors(world.solve("main").errors);
  const std::string msg = "`ProxyMethod` is only valid as a direct class member annotation";
  EXPECT_THAT(errors, Not(Contains(HasSubstr("invalid-annotation 3:"))));
  EXPECT_THAT(errors, Contains(HasSubstr("invalid-annotation 4:10: " + msg)));
  // The reported column is 10, where `list` starts, and not 15, where `ProxyMethod` starts inside
  // the brackets: the error covers the whole annotation.
  EXPECT_THAT(errors, Contains(HasSubstr("invalid-annotation 5:10: " + msg)));
  EXPECT_THAT(errors, Contains(HasSubstr("invalid-annotation 6:4: " + msg)));
}

} // namespace
} // namespace torvane::alt
