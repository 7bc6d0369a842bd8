# A dunder stored as a callable object runs that object's `__call__`; one stored as a plain value
# runs nothing.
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
