from typing import Callable, TypeVar

F = TypeVar("F", bound=Callable[[int], str])


class Caller:
    def __call__(self, x: int) -> str:
        return ""


class Plain:
    def __init__(self) -> None:
        pass


c = Caller()
c(1)
#^ def: main.py:7:9
Plain()
#^ def: main.py:12:9


def apply(f: F) -> F:
    f(1)
#     ^ sig: (int) -> str @0
    return f


def build(size: int, *, color: str = "") -> None:
    pass


make = build
make(size=1, color="red")
#    ^ def: main.py:29:11
#             ^ def: main.py:29:25
