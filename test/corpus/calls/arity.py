# Too many and too few positional arguments.


def pair(a: int, b: int) -> None: ...


def one(a: int) -> None: ...


def none() -> None: ...


def caller(n: int) -> None:
    pair(n, n)
    pair(n)  # E: Missing argument `b`
    # Each required parameter left is reported.
    # E: Missing argument `a`
    # E: Missing argument `b`
    pair()
    one(n, n)  # E: Expected 1 positional argument, got 2
    pair(n, n, n, n)  # E: Expected 2 positional arguments, got 4
    none(n)  # E: Expected 0 positional arguments, got 1


class Counter:
    def reset(self) -> None: ...

    def step(self, by: int) -> None: ...


def methods(c: Counter, n: int) -> None:
    c.reset()
    c.step(n)
    c.step()  # E: Missing argument `by`
    c.step(n, n)  # E: Expected 1 positional argument, got 2
