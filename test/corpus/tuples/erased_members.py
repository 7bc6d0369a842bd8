# A tuple's methods are those of the plain `tuple` class over the join of its elements: an
# empty tuple joins nothing, `Never`, and a variadic parameter in the middle
# contributes one of its elements, not `object`.
from typing import reveal_type


def empty(t: tuple[()]) -> None:
    reveal_type(t.__iter__)  # E: revealed type: () -> Iterator[Never]
    reveal_type(t.__contains__)  # E: revealed type: (key: object, /) -> bool


def variadic[*Ts](t: tuple[int, *Ts], u: tuple[*Ts, str]) -> None:
    reveal_type(t.__iter__)  # E: revealed type: () -> Iterator[int | ElementOf[Ts]]
    reveal_type(u.__iter__)  # E: revealed type: () -> Iterator[str | ElementOf[Ts]]


def fixed(t: tuple[int, str], v: tuple[int, *tuple[str, ...]]) -> None:
    reveal_type(t.__iter__)  # E: revealed type: () -> Iterator[int | str]
    reveal_type(v.__iter__)  # E: revealed type: () -> Iterator[int | str]


# A class over a tuple reads the same members through its base; a variadic middle joins as
# `object` there, which every specialization of the class stays true to.
class Empty(tuple[()]): ...


class Headed[*Ts](tuple[int, *Ts]): ...


def subclasses(e: Empty, h: Headed[str], g: Headed[*tuple[bytes, ...]]) -> None:
    reveal_type(e.__iter__)  # E: revealed type: () -> Iterator[Never]
    reveal_type(h.__iter__)  # E: revealed type: () -> Iterator[int | object]
    reveal_type(g.__iter__)  # E: revealed type: () -> Iterator[int | object]
    for x in e:
        reveal_type(x)  # E: revealed type: Never
