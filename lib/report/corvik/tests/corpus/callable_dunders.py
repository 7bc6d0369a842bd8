# A dunder stored as a callable object: an operator runs that object's `__call__` (one stored as
# a plain value runs nothing), while constructing the class runs `object`'s own `__init__`.
class Callme:
    def __call__(self, o: object) -> bool: ...


class Ops:
    def __add__(self, o: object) -> int: ...
    __sub__ = Callme()
    __mul__: int = 0


def operators(d: Ops) -> None:
    d + 1
    d - 1
    d * 1


class Builds:
    __init__ = Callme()


def construct() -> None:
    Builds()
