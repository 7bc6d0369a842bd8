// File: lib/alt/attr/attr_write_test.cpp
//
// Attribute writes and deletes on real classes: plain assignments narrow, property setters,
// descriptor `__set__` and `__setattr__` are called with the value, read-only members and
// `__slots__` refuse the write, and `del` goes through an overriding `__delattr__`.

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/testing/solved_module.h"
#include "types/display.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace torvane::alt {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr std::string_view kWriteClasses = R"(
from functools import cached_property
from typing import Any, overload

class Prop:
    @property
    def both(self) -> int: ...
    @both.setter
    def both(self, value: int) -> None: ...
    @property
    def getter_only(self) -> int: ...
    @cached_property
    def cached(self) -> str: ...

class Accessors:
    def _get(self) -> int: ...
    def _set(self, value: int) -> None: ...
    both = property(_get, _set)

class IntSet:
    def __get__(self, obj: object, owner: Any) -> int: ...
    def __set__(self, obj: object, value: int) -> None: ...

class GetOnly:
    def __get__(self, obj: object, owner: Any) -> int: ...

class OverloadedSet:
    def __get__(self, obj: object, owner: Any) -> int: ...
    @overload
    def __set__(self, obj: object, value: int) -> None: ...
    @overload
    def __set__(self, obj: object, value: str) -> None: ...
    def __set__(self, obj: object, value: int | str) -> None: ...

class Desc:
    field = IntSet()
    read_only = GetOnly()
    either = OverloadedSet()

class Plain:
    x: int | None
    def method(self) -> None: ...

class Dynamic:
    def __setattr__(self, name: str, value: int) -> None: ...
    def __delattr__(self, name: str) -> None: ...

class Slotted:
    __slots__ = ("a",)

class ReadsOnly:
    def __getattr__(self, name: str) -> int: ...
)";

struct WriteRun : testing::SolvedModule {
  WriteRun() : SolvedModule(kWriteClasses) {}

  // Writes a value of `value` to `cls().attr`: the narrowed type (or "-") and the errors.
  std::pair<std::string, std::vector<std::string>>
  write(std::string_view cls, std::string attr, const Type &value, bool allow_final = false) {
    Type base = instance(cls);
    py::TextRange range{0, 1};
    std::optional<Type> narrowed = solver.check_attr_set_and_infer_narrow(
        base, Name(attr), TypeOrExpr::of_type(value, range), allow_final, range, errors);
    return {narrowed ? display_string(*narrowed) : "-", taken()};
  }
  std::vector<std::string> del(std::string_view cls, std::string attr, bool with_miss) {
    Type base = instance(cls);
    std::optional<AttributeBase> bases = solver.as_attribute_base(base);
    std::optional<NotFoundOn> miss;
    if (with_miss) miss = NotFoundOn::instance(base.get<TypeKind::ClassType>().cls(), (*bases)[0]);
    solver.check_delattr(*bases, Name(attr), miss, py::TextRange{0, 1}, errors);
    return taken();
  }
};

TEST(AttrWriteTest, EachKindOfMemberTakesOrRefusesTheWrite) {
  WriteRun run;
  const Stdlib &s = run.world.stdlib();
  Type int_t = s.int_().to_type();
  Type str_t = s.str().to_type();
  Type one = Lit::int_(1).to_implicit_type();
  struct Case {
    std::string cls;
    std::string attr;
    Type value;
    std::string narrowed;
    std::vector<std::string> errors;
  };
  const std::vector<Case> cases = {
      // A declared attribute narrows to what was written.
      {"Plain", "x", int_t, "int", {}},
      {"Plain",
       "x",
       str_t,
       "str",
       {"bad-assignment 1:1: `str` is not assignable to attribute `x` with type `int | None`"}},
      // A property setter is called with the value; the attribute keeps its declared type.
      {"Prop", "both", int_t, "-", {}},
      {"Prop",
       "both",
       str_t,
       "-",
       {"bad-argument-type 1:1: Argument `str` is not assignable to parameter `value` with type "
        "`int` in function `Prop.both`"}},
      {"Prop",
       "getter_only",
       int_t,
       "-",
       {"read-only 1:1: Attribute `getter_only` of class `Prop` is a read-only property and "
        "cannot be set"}},
      // `property(fget, fset)` in a class body writes through `fset`.
      {"Accessors", "both", int_t, "-", {}},
      {"Accessors",
       "both",
       str_t,
       "-",
       {"bad-argument-type 1:1: Argument `str` is not assignable to parameter `value` with type "
        "`int` in function `Accessors._set`"}},
      // A cached property stores a value of its getter's type.
      {"Prop", "cached", str_t, "str", {}},
      // A descriptor's `__set__` is called with the instance and the value.
      {"Desc", "field", one, "-", {}},
      {"Desc",
       "field",
       str_t,
       "-",
       {"bad-argument-type 1:1: Argument `str` is not assignable to parameter `value` with type "
        "`int` in function `IntSet.__set__`"}},
      {"Desc", "either", str_t, "-", {}},
      {"Desc",
       "read_only",
       int_t,
       "-",
       {"read-only 1:1: Attribute `read_only` of class `Desc` is a read-only descriptor with no "
        "`__set__` and cannot be set"}},
      // A method is no data attribute: the write is reported and still typed.
      {"Plain",
       "method",
       int_t,
       "int",
       {"method-assign 1:1: Cannot assign to method `method`",
        "bad-assignment 1:1: `int` is not assignable to attribute `method` with type `() -> "
        "None`"}},
      // An undeclared name goes through an overriding `__setattr__`.
      {"Dynamic", "anything", int_t, "-", {}},
      {"Dynamic",
       "anything",
       str_t,
       "-",
       {"bad-argument-type 1:1: Argument `str` is not assignable to parameter `value` with type "
        "`int` in function `Dynamic.__setattr__`"}},
      // `__getattr__` reads do not make the name writable.
      {"ReadsOnly",
       "anything",
       int_t,
       "-",
       {"missing-attribute 1:1: Object of class `ReadsOnly` has no attribute `anything`"}},
      {"Slotted",
       "b",
       int_t,
       "-",
       {"missing-attribute 1:1: Object of class `Slotted` has no attribute `b` (not declared in "
        "`__slots__`)"}},
  };
  for (const Case &c : cases) {
    auto [narrowed, errors] = run.write(c.cls, c.attr, c.value);
    EXPECT_EQ(narrowed, c.narrowed) << c.cls << "." << c.attr;
    EXPECT_EQ(errors, c.errors) << c.cls << "." << c.attr;
  }
}

TEST(AttrWriteTest, ReadOnlyViewsRefuseTheWriteWithTheirReason) {
  WriteRun run;
  Type int_t = run.world.stdlib().int_().to_type();
  AttributeBase1 base =
      AttributeBase1::class_instance(run.instance("Plain").take<TypeKind::ClassType>());
  struct Case {
    std::string name;
    ReadOnlyReason reason;
    bool initializing;
    bool accepted;
  };
  const std::vector<Case> cases = {
      // A `Final` declared without a value takes the write that initializes it, only that one.
      {"final without value, initializing", ReadOnlyReason::final_(HasInitialValue::No), true,
       true},
      {"final without value, elsewhere", ReadOnlyReason::final_(HasInitialValue::No), false, false},
      {"final with value, initializing", ReadOnlyReason::final_(HasInitialValue::Yes), true, false},
      {"class variable", ReadOnlyReason::Kind::ClassVar, true, false},
      {"frozen dataclass", ReadOnlyReason::Kind::FrozenDataclass, false, false},
  };
  for (const Case &c : cases) {
    ClassAttribute view = ClassAttribute::read_only(int_t, c.reason);
    std::optional<AttrSetter> setter =
        run.solver.resolve_class_attr_setter(view, base.cls->cls(), std::nullopt, Name("f"),
                                             c.initializing, py::TextRange{0, 1}, run.errors);
    std::vector<error::Error> errors = run.errors.take_errors();
    EXPECT_EQ(setter.has_value(), c.accepted) << c.name;
    if (c.accepted) {
      EXPECT_TRUE(errors.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(errors.size(), 1u) << c.name;
    EXPECT_EQ(errors[0].error_kind(), ErrorKind::ReadOnly) << c.name;
    EXPECT_EQ(errors[0].msg(), "Cannot set field `f`\n  " + c.reason.error_message()) << c.name;
  }
}

TEST(AttrWriteTest, DeletesGoThroughAnOverridingDelattr) {
  WriteRun run;
  EXPECT_THAT(run.del("Dynamic", "anything", true), IsEmpty());
  EXPECT_THAT(run.del("Plain", "anything", true),
              ElementsAre("missing-attribute 1:1: Object of class `Plain` has no attribute "
                          "`anything`"));
  // `__getattr__` does not make a name deletable.
  EXPECT_THAT(run.del("ReadsOnly", "anything", true),
              ElementsAre("missing-attribute 1:1: Object of class `ReadsOnly` has no attribute "
                          "`anything`"));
  // Without a record of the miss nothing is reported.
  EXPECT_THAT(run.del("Plain", "anything", false), IsEmpty());
}

} // namespace
} // namespace torvane::alt
