from typing_extensions import deprecated
import typing_extensions


@deprecated("use g")
def f() -> int: ...


@typing_extensions.deprecated("no longer kept")
def h(x: int) -> int: ...


def g() -> int: ...


class C:
    @deprecated("old")
    def m(self) -> None: ...

    def n(self) -> None: ...


f()  # E: `f` is deprecated
h(1)  # E: `h` is deprecated
g()  # !E: deprecated
C().m()  # E: `C.m` is deprecated
C().n()  # !E: deprecated


# A deprecated function picked by an `or` or a conditional expression is reported once, where
# its name is used; through a variable the call reports it.
def picked(c: bool) -> None:
    (f if c else g)()  # E: `f` is deprecated
    (g if c else f)()  # E: `f` is deprecated
    (f or g)()  # E: `f` is deprecated
    chosen = f if c else g  # E: `f` is deprecated
    chosen()  # E: `f` is deprecated
