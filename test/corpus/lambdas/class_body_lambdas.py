# A lambda written in a class body is a function object: an instance binds its first parameter
# as it binds a method's `self`, the class object does not, and it overrides an inherited
# method like a `def` of the same parameters, also when several targets share it.
from typing import reveal_type


class Provider:
    def _has(self, path: str) -> bool:
        raise NotImplementedError("unregistered loader type")


class Empty(Provider):
    _has = lambda self, path: False
    size = lambda self: 1


class Chained(Provider):
    _has = _missing = lambda self, path: False


class NoParams:
    make = lambda: 1


reveal_type(Empty()._has)  # E: revealed type: (path: Unknown) -> Literal[False]
reveal_type(Empty().size())  # E: revealed type: Literal[1]
reveal_type(Empty.size)  # E: revealed type: (self: Unknown) -> Literal[1]
reveal_type(Chained()._missing)  # E: revealed type: (path: Unknown) -> Literal[False]
NoParams().make()  # E: Expected 0 positional arguments, got 1 (including implicit `self`)
