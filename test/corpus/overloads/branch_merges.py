# Where branches join, a lone signature declared with `@overload` gives way to the definition
# the other branch makes, but an overloaded function itself (a finished chain, or a method
# bound from one) is a value like any other and stays in the join: dropping it would leave a
# name typed by the other branch alone.
from typing import overload, reveal_type


@overload
def over(x: int) -> int: ...
@overload
def over(x: str) -> str: ...
def over(x: int | str) -> int | str:
    return x


def plain(x: bytes) -> bytes:
    return x


class Reader:
    @overload
    def read(self, n: int) -> bytes: ...
    @overload
    def read(self) -> str: ...
    def read(self, n: int | None = None) -> bytes | str:
        return ""


def function_or_plain(flag: bool) -> None:
    if flag:
        g = over
    else:
        g = plain
    reveal_type(g)  # E: revealed type: ((x: bytes) -> bytes) | Overload[(x: int) -> int, (x: str) -> str]


def bound_method_or_plain(flag: bool, reader: Reader) -> None:
    if flag:
        m = reader.read
    else:
        m = plain
    reveal_type(m)  # E: revealed type: ((x: bytes) -> bytes) | Overload[(n: int) -> bytes, () -> str]


def chain_or_definition(flag: bool) -> None:
    if flag:

        @overload
        def f(x: int) -> int: ...  # E: Overloaded function must have an implementation
        @overload
        def f(x: str) -> str: ...

    else:

        def f(x: int | str) -> int | str:
            return x

    reveal_type(f)  # E: revealed type: ((x: int | str) -> int | str) | Overload[(x: int) -> int, (x: str) -> str]


def declared_or_definition(flag: bool) -> None:
    if flag:

        @overload
        def h(x: int) -> int: ...  # E: needs at least two @overload declarations  # E: must have an implementation
    else:

        def h(x: int) -> int:
            return x

    reveal_type(h)  # E: revealed type: (x: int) -> int
