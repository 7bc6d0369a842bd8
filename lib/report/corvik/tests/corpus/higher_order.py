from typing import Callable


def f(x: int) -> int:
    return x


class C:
    def m(self, x: int) -> int:
        return x

    def __call__(self, x: int) -> int:
        return x


class D(C):
    pass


def apply(g: Callable[[int], int], x: int) -> int:
    return g(x)


def takes_c(c: C | None, g: Callable[[int], int]) -> None:
    pass


def keep(o: object, g: Callable[[int], int]) -> None:
    pass


def calls(c: C, d: D, xs: list[int]) -> None:
    apply(f, 1)
    apply(x=1, g=f)
    apply(c, 1)
    takes_c(None, d)
    keep(d, d)
    apply(c.m, 1)
    sorted(xs, key=lambda x: x)
    print(*xs, f)
