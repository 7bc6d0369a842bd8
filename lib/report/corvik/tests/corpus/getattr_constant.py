import os


class A:
    @property
    def p(self) -> int:
        return 1

    def m(self) -> int:
        return 1


class B:
    @property
    def p(self) -> int:
        return 2


def on_module() -> None:
    os.getcwd
    getattr(os, "getcwd", None)
    os.sep
    getattr(os, "sep", None)


def on_union(u: A | B) -> None:
    u.p
    getattr(u, "p", None)


def on_class(c: type[A]) -> None:
    c.p
    getattr(c, "p", None)
    A.m
    getattr(A, "m", None)


def on_instance(a: A) -> None:
    a.p
    getattr(a, "p", None)
    a.m
    getattr(a, "m", None)
