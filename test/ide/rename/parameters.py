# What a parameter's name means to the checker beyond its uses: a protocol matches methods by
# their parameter names, overloads must agree with their implementation, a leading `__` makes
# a parameter positional-only (after a receiver named `self` or `cls`).
from typing import Protocol, overload


class Renderable(Protocol):
    def render(self, width: int) -> str: ...


class Panel:
    def render(self, width: int) -> str:
#                    ^ rename: columns => refused: `render` is also a method of the protocol `Renderable`
        return "-" * width

    def show(self, width: int) -> str:
#                    ^ rename: columns => main.py:16:20, main.py:18:20
        return str(width)


def draw(item: Renderable) -> str:
    return item.render(3)


@overload
def pick(value: int) -> int: ...
@overload
def pick(value: str) -> str: ...
def pick(value: int | str) -> int | str:
#        ^ rename: item => refused: `pick` has overloads
    return value


class File:
    def read(self, __size: int = 0) -> str:
#            ^ rename: me => refused: `__size` after a receiver named `self` or `cls` is positional-only
#                  ^ rename: __n => main.py:35:20, main.py:39:20
#                  ^ rename: size => refused: a leading `__` makes a parameter positional-only
        return str(__size) + draw(Panel())


# A method of a stub's class: its overrides must keep the names too.
import io
from functools import partial


class Reader(io.RawIOBase):
    def readinto(self, buffer: bytearray) -> int:
#                      ^ rename: target => main.py:48:24
        return 0

    def __exit__(self, exc_type: object, exc_val: object, exc_tb: object) -> None:
#                      ^ rename: kind => refused: overrides or is overridden
        pass


# Keywords that reach a parameter through `partial` and through a classmethod's `cls`.
def replace(cls: type, angular: bool = False) -> type:
#                      ^ rename: pointy => main.py:58:24, main.py:60:19, main.py:63:26
    return cls if angular else object


later = partial(replace, angular=True)


class Prompt:
    def __init__(self, prompt: str = "", *, console: str = "") -> None:
#                                           ^ rename: screen => main.py:67:45, main.py:69:24, main.py:73:28
        self.console = console

    @classmethod
    def ask(cls, prompt: str = "") -> "Prompt":
        return cls(prompt, console="x")


# A class that inherits one method from two unrelated classes: the checker compares them.
class Lookup:
    def prepare(self, value: int) -> int:
#                     ^ rename: item => refused: a class inherits `prepare` both from here and from another class
        return value


class Transform:
    def prepare(self, value: int) -> int:
        return value


class Both(Lookup, Transform):
    pass
