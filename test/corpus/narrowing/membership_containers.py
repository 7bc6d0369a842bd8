# Which containers an `in` test narrows through: one written out in the source (also through
# `set`, `list`, `tuple` or `frozenset` of one), a tuple through its element types, and an
# exact `list`, `set`, `frozenset` or `deque` through its element type; nothing is in an empty
# one, and a subclass of a container says nothing of its elements.
from collections import deque
from typing import Any, Literal, reveal_type


class Ones(list[Literal[1]]): ...


def built_in_place(x: int) -> None:
    if x in set((1, 2)):
        reveal_type(x)  # E: revealed type: Literal[1, 2]
    if x in frozenset((1, 2)):
        reveal_type(x)  # E: revealed type: Literal[1, 2]
    if x in frozenset():
        reveal_type(x)  # E: revealed type: Never
    if x in list(range(3)):
        reveal_type(x)  # E: revealed type: int


def tuples(
    y: int | str | None,
    framed: tuple[int, *tuple[str, ...], bytes],
    empty: tuple[()],
    loose: tuple[int, Any],
) -> None:
    if y in framed:
        reveal_type(y)  # E: revealed type: int | str
    if y in empty:
        reveal_type(y)  # E: revealed type: Never
    if y in loose:
        reveal_type(y)  # E: revealed type: int | str | None


def element_types(x: int, q: deque[Literal[2]], f: frozenset[Literal[3]], ones: Ones) -> None:
    if x in q:
        reveal_type(x)  # E: revealed type: Literal[2]
    if x in f:
        reveal_type(x)  # E: revealed type: Literal[3]
    if x in ones:
        reveal_type(x)  # E: revealed type: int
