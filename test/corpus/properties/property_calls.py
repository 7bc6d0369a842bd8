# `x = property(fget, fset)` in a class body is a property whatever is called as its
# accessors: a function, a lambda, a callable object such as `operator.attrgetter(...)`, or a
# value of unknown type; also in a class with a base of unknown type, whose instances a
# `property` object's own `__get__` would take for `None`.
import operator
from typing import Any, reveal_type

from not_a_module import Unknown  # E: Cannot find module `not_a_module`


def get_size(self: Any) -> int:
    return 1


class Getter:
    def __call__(self, obj: object) -> str:
        return ""


class Known:
    size = property(get_size)
    name = property(operator.attrgetter("_name"))
    label = property(Getter())
    total = property(lambda self: 3)
    other = property(Unknown.get, Unknown.set)
    count = property(get_size, lambda self, v: None)


class FromUnknown(Unknown):
    size = property(get_size)
    name = property(operator.attrgetter("_name"))
    label = property(Getter())
    other = property(Unknown.get)


def read(k: Known, u: FromUnknown) -> None:
    reveal_type(k.size)  # E: revealed type: int
    reveal_type(k.name)  # E: revealed type: Any
    reveal_type(k.label)  # E: revealed type: str
    reveal_type(k.total)  # E: revealed type: Literal[3]
    reveal_type(k.other)  # E: revealed type: Unknown
    reveal_type(u.size)  # E: revealed type: int
    reveal_type(u.name)  # E: revealed type: Any
    reveal_type(u.label)  # E: revealed type: str
    reveal_type(u.other)  # E: revealed type: Unknown


def write(k: Known, u: FromUnknown) -> None:
    k.count = 2
    k.other = 2
    k.name = "n"  # E: Attribute `name` of class `Known` is a read-only property and cannot be set
    u.label = "l"  # E: Attribute `label` of class `FromUnknown` is a read-only property
