# Named tuples made by calling `collections.namedtuple` or `typing.NamedTuple`: the field
# list, the defaults (the `defaults` keyword, or `__new__.__defaults__` assigned right after
# the call) and the keywords that are understood.
from collections import namedtuple
from typing import NamedTuple, reveal_type

Spaced = namedtuple("Spaced", "x y")
Commas = namedtuple("Commas", "x, y")
Listed = namedtuple("Listed", ["x", "y"])
Defaults = namedtuple("Defaults", "x y z", defaults=(1, 2))
TooMany = namedtuple("TooMany", "x y z", defaults=(1, 2, 3, 4))  # E: Too many defaults: expected at most 3, got 4
Keyword = namedtuple("Keyword", "x", module="m")  # E: Unrecognized keyword argument `module` in named tuple definition
Unpacked = namedtuple("Unpacked", "x", **{})  # E: Unpacking is not supported in named tuple definition
NotAField = namedtuple("NotAField", ["x", 1])  # E: Expected a string literal
# E: Expected valid functional named tuple definition
FirstNotAField = namedtuple("FirstNotAField", [1, "x"])
Renamed = namedtuple("Renamed", "_a b", rename=True)

Typed = NamedTuple("Typed", [("x", int), ("y", str)])
Typed.__new__.__defaults__ = ("s",)
NoDefaults = NamedTuple("NoDefaults", [("x", int), ("y", str)])
KeywordFields = NamedTuple("KeywordFields", x=int)  # E: Expected valid functional named tuple definition


def construct() -> None:
    for cls in (Spaced, Commas, Listed):
        cls(1, 2)
    Spaced(1)  # E: Missing argument `y`
    Defaults(0)
    Defaults()  # E: Missing argument `x`
    TooMany()
    reveal_type(NotAField(1).x)  # E: revealed type: Unknown
    reveal_type(Renamed(1, 2)._0)  # E: revealed type: Unknown
    reveal_type(Typed(1))  # E: revealed type: Typed
    reveal_type(Typed(1).y)  # E: revealed type: str
    NoDefaults(1)  # E: Missing argument `y`


# A call in a base list makes a class of its own, bound to no name of the module.
class Derived(NamedTuple("Hidden", [("x", int)])):
    pass


def derived(d: Derived) -> None:
    reveal_type(d.x)  # E: revealed type: int
    Hidden  # E: Could not find name `Hidden`
