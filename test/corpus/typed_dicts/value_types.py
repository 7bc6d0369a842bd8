# The value type of a TypedDict as a whole (what `values()` and `items()` give): `object` when
# it is open, else the union of its field types and its extra-items type, with the TypedDict's
# type arguments applied, simplified like a written union: literals of a whole enum read as
# the enum, both booleans as `bool`, a literal beside its class as the class.
from enum import Enum
from typing import Generic, Literal, Never, TypeVar, assert_type
from _collections_abc import dict_items, dict_values
from typing_extensions import TypedDict

T = TypeVar("T")


class Color(Enum):
    RED = 1
    BLUE = 2


class Open(TypedDict):
    a: int


class Empty(TypedDict, closed=True):
    pass


class WholeEnum(TypedDict, closed=True):
    a: Literal[Color.RED]
    b: Literal[Color.BLUE]


class PartEnum(TypedDict, closed=True):
    a: Literal[Color.RED]


class Flags(TypedDict, closed=True):
    yes: Literal[True]
    no: Literal[False]


class Strings(TypedDict, closed=True):
    a: Literal["x"]
    b: Literal["y"]
    c: str


class Names(TypedDict, closed=True):
    a: Literal["x"]
    b: Literal["y"]


class Generic_(TypedDict, Generic[T], extra_items=T):
    a: Literal[Color.RED]


def values(
    o: Open,
    e: Empty,
    w: WholeEnum,
    p: PartEnum,
    f: Flags,
    s: Strings,
    n: Names,
    g: Generic_[str],
) -> None:
    assert_type(o.values(), dict_values[str, object])
    assert_type(e.values(), dict_values[str, Never])
    assert_type(w.values(), dict_values[str, Color])
    assert_type(w.items(), dict_items[str, Color])
    assert_type(p.values(), dict_values[str, Literal[Color.RED]])
    assert_type(f.values(), dict_values[str, bool])
    assert_type(s.values(), dict_values[str, str])
    assert_type(n.values(), dict_values[str, Literal["x", "y"]])
    assert_type(g.values(), dict_values[str, Literal[Color.RED] | str])
