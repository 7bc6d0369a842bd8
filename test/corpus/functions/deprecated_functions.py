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
