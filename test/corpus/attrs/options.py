# attrs field and class options: the `__init__` parameter of an underscored field drops the
# underscores, `init=False` keeps the initializer as `__attrs_init__`, `NOTHING` is no default,
# and the default or factory of a field must fit its annotation.
from typing import reveal_type

import attr
from attrs import NOTHING, define, field, setters


@define
class Private:
    _x: int
    __y: int


@define
class Clash:
    x: int
    _x: int  # E: Field `_x` collides with `x` after stripping leading underscores


@define(init=False)
class Manual:
    x: int

    def __init__(self) -> None:
        self.__attrs_init__(1)


@define
class Defaults:
    a: int = field(default=NOTHING)
    b: int = field(default="no")  # E: `Literal['no']` is not assignable to variable `b` with type `int`
    c: list[int] = field(factory=list)
    d: int = field(factory=str)  # E: `str` is not assignable to variable `d` with type `int`
    e: int = field(default="1", converter=int)


def make_name() -> str:
    return ""


def make_empty[T]() -> list[T]:
    return []


# A factory that is a function or a lambda is called as it is; a generic one is solved by its
# call alone, so it is not held against the field.
@define
class FunctionFactories:
    a: int = field(factory=make_name)  # E: `str` is not assignable to variable `a` with type `int`
    b: int = field(factory=lambda: "")  # E: `Literal['']` is not assignable to variable `b` with type `int`
    c: str = field(factory=make_name)
    d: list[int] = field(factory=make_empty)
    e: list[int] = field(factory=lambda: [])


@attr.s(cmp=True, eq=True)  # E: Cannot mix `cmp` with `eq` or `order`
class Mixed:
    x: int = attr.ib()


@attr.s(eq=False, order=True)  # E: `order` cannot be True when `eq` is False
class Unordered:
    x: int = attr.ib()


@define
class Guarded:
    x: int = field(on_setattr=setters.frozen)
    y: int = 0


def use(p: Private, g: Guarded) -> None:
    reveal_type(Private.__init__)  # E: revealed type: (self: Private, x: int, Private__y: int) -> None
    reveal_type(Defaults.__init__)  # E: revealed type: (self: Defaults, a: int, b: int = ..., c: list[int] = ..., d: int = ..., e: ConvertibleToInt = ...) -> None
    reveal_type(Manual.__attrs_init__)  # E: revealed type: (self: Manual, x: int) -> None
    g.y = 1
    # E: Cannot set field `x`\n  This field is frozen by attrs `on_setattr=setters.frozen`
    g.x = 1
