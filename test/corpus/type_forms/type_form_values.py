# `TypeForm[T]` holds the value of a type expression whose type is assignable to `T`: a class,
# a union, `None`, `Literal`, a quoted type, `Annotated`. Values that are no valid type
# expression are rejected, and `type[T]` is assignable to `TypeForm[T]`.
from types import GenericAlias, UnionType
from typing import Annotated, Any, ClassVar, Final, Literal, Optional, Self, assert_type

from typing_extensions import TypeForm

ok1: TypeForm[str | None] = str | None
ok2: TypeForm[str | None] = str
ok3: TypeForm[str | None] = None
ok4: TypeForm[str | None] = Literal[None]
ok5: TypeForm[str | None] = Optional[str]
ok6: TypeForm[str | None] = "str | None"
ok7: TypeForm[str | None] = Any
ok8: TypeForm[int | str] = Annotated[int | str, "metadata"]
ok9: TypeForm[set[str]] = "set[str]"
ok10: TypeForm = list[int]
actual1: UnionType = str | None
actual2: GenericAlias = list[int]

err1: TypeForm[str | None] = str | int  # E: `type[int | str]` is not assignable to variable `err1`
err2: TypeForm[str | None] = list[str | None]  # E: is not assignable to variable `err2`

var = 1
bad1: TypeForm = tuple()  # E: is not assignable to variable `bad1` with type `TypeForm[Any]`
bad2: TypeForm = (1, 2)  # E: is not assignable to variable `bad2` with type `TypeForm[Any]`
bad3: TypeForm = 1  # E: `Literal[1]` is not assignable to variable `bad3`
bad4: TypeForm = Self  # E: `type[Self]` is not assignable to variable `bad4`
bad5: TypeForm = Literal[var]  # E: Expected a type form, got instance of `Literal[1]`
bad6: TypeForm = ClassVar[int]  # E: `ClassVar` is not allowed in this context
bad7: TypeForm = Final[int]  # E: `Final` is not allowed in this context
bad8: TypeForm = Optional  # E: `type[Optional]` is not assignable to variable `bad8`

# The explicit form: `TypeForm(T)` is a `TypeForm[T]`; its argument must be a type expression.
x1 = TypeForm(str | None)
assert_type(x1, TypeForm[str | None])
x2 = TypeForm("list[int]")
assert_type(x2, TypeForm[list[int]])
x3 = TypeForm("type(1)")  # E: Function call cannot be used in annotations
x4 = TypeForm(type(1))  # E: Function call cannot be used in annotations


def get_type_form() -> TypeForm[int]: ...


def get_type() -> type[int]: ...


t1: TypeForm[int | str] = get_type_form()
t2: TypeForm[str] = get_type_form()  # E: `TypeForm[int]` is not assignable to variable `t2`
t3: TypeForm[int | str] = get_type()
t4: TypeForm[str] = get_type()  # E: `type[int]` is not assignable to variable `t4`


def widen(x: TypeForm[int]) -> None:
    a: TypeForm = x
    b: object = x
    c: type[int] = x  # E: `TypeForm[int]` is not assignable to variable `c`


# A string argument that names a class of the module or a builtin is the type it names.
class Node: ...


def of_int(x: TypeForm[int]) -> None: ...


def solve[T](x: TypeForm[T]) -> T: ...


of_int(int)
of_int("int")
of_int(bool)
of_int("str")  # E: Argument `TypeForm[str]` is not assignable to parameter `x`
of_int(1)  # E: Argument `Literal[1]` is not assignable to parameter `x`
assert_type(solve(int | str), int | str)
assert_type(solve("int"), int)
assert_type(solve("Node"), Node)
