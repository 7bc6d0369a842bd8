# `TYPE_CHECKING` read from `typing` imported under another name guards a type-checking block
# as the plain name does: the names imported in it are in scope, and the module alias still
# names the typing module afterwards (`t.AnyStr` is the type variable).
import typing as t
from typing import reveal_type

import helpers

if t.TYPE_CHECKING:
    from collections import OrderedDict

    import typing_extensions as te

    # Declarations only seen by the checker need no implementation.
    @t.overload
    def parse(x: int) -> int: ...
    @t.overload
    def parse(x: str) -> str: ...


def same(x: t.AnyStr) -> t.AnyStr:
    return x


reveal_type(same("a"))  # E: revealed type: str
reveal_type(same(b"a"))  # E: revealed type: bytes


class Box:
    def item(self, x: t.AnyStr) -> t.AnyStr:
        return x

    def copy(self) -> "te.Self":
        return self


def pairs(d: "OrderedDict[str, int]") -> None:
    reveal_type(d)  # E: revealed type: OrderedDict[str, int]


reveal_type(Box().item("a"))  # E: revealed type: str
reveal_type(parse(1))  # E: revealed type: int

# Another module's `TYPE_CHECKING` attribute is an ordinary test.
if helpers.TYPE_CHECKING:

    @t.overload
    def other(x: int) -> int: ...  # E: Overloaded function must have an implementation
    @t.overload
    def other(x: str) -> str: ...

# --- helpers.py
TYPE_CHECKING = False
