# An index of a named tuple, or of another class deriving from a tuple type, narrows as the
# element of the tuple it is; a class that writes its own `__getitem__` is read through it.
from typing import NamedTuple, reveal_type


class Pair(NamedTuple):
    first: int | None
    second: str


class Derived(tuple[int | None, str]): ...


class Custom(tuple[int | None, str]):
    def __getitem__(self, i: object) -> bytes: ...  # E: overrides parent class `tuple` in an inconsistent manner


def named(p: Pair) -> None:
    if p[0] is not None:
        reveal_type(p[0])  # E: revealed type: int
    if isinstance(p[0], int):
        reveal_type(p[0])  # E: revealed type: int
    if p[-2]:
        reveal_type(p[-2])  # E: revealed type: int
    if p[1] == "x":
        reveal_type(p[1])  # E: revealed type: Literal['x']


def derived(d: Derived, c: Custom) -> None:
    if d[0] is not None:
        reveal_type(d[0])  # E: revealed type: int
    if c[0]:
        reveal_type(c[0])  # E: revealed type: bytes
