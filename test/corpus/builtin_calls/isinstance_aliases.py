# A type alias named as a value is what it stands for at run time: `X = int | str` is a union of
# two classes, which `isinstance` and `issubclass` accept and which narrows.
from typing import TypeAlias, reveal_type

Number = int | float
Text: TypeAlias = str | bytes
type Scoped = int | str


def check(v: object, c: type):
    if isinstance(v, Number):  # !E: Expected class object
        reveal_type(v)  # E: revealed type: float | int
    if isinstance(v, Text):  # !E: Expected class object
        reveal_type(v)  # E: revealed type: bytes | str
    if issubclass(c, Number):  # !E: Expected class object
        pass
    isinstance(v, Scoped)  # E: Expected class object
