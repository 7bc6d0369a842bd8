# The arguments of a subscripted base are type expressions, and `tuple[...]` in a base list
# is the tuple form.
from typing import Any, Container, assert_type


class Token(tuple[str, ...]): ...


def takes(t: tuple[str, ...]) -> None: ...


takes(Token())
takes(Token(("a", "b")))
takes((1,))  # E: is not assignable to parameter `t` with type `tuple[str, ...]`


class Pair(tuple[int, str]): ...


def first(p: Pair) -> None:
    assert_type(p[0], int)
    assert_type(p[1], str)


class Anything(Container[Any]):
    def __contains__(self, x: object) -> bool:
        return True


def probe(box: Container[Any]) -> bool:
    return "a" in box and 1 in box


class FromAny(Any): ...


def widen(f: FromAny) -> None:
    n: int = f
    f.undeclared
    ok: bool = NotImplemented
