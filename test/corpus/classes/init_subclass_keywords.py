# The keywords of a class statement are the arguments of the `__init_subclass__` the class
# inherits: checked like a call of it, unless a metaclass may take them instead.
from typing import Any

from typing_extensions import deprecated


class Flagged:
    def __init_subclass__(cls, flag: bool = False) -> None: ...


class WithFlag(Flagged, flag=True):
    pass


class WrongFlag(Flagged, flag="x"):  # E: Argument `Literal['x']` is not assignable to parameter `flag` with type `bool` in function `Flagged.__init_subclass__`
    pass


class UnknownKeyword(Flagged, other=1):  # E: Unexpected keyword argument `other` in function `Flagged.__init_subclass__`
    pass


# Found through the bases, depth first: the nearest declaration wins.
class Indirect(WrongFlag, flag="y"):  # E: Argument `Literal['y']` is not assignable to parameter `flag`
    pass


class Explicit:
    @classmethod
    def __init_subclass__(cls, *, size: int) -> None: ...


# A required keyword is missing also when the class statement has none.
class NoSize(Explicit):  # E: Missing argument `size` in function `Explicit.__init_subclass__`
    pass


class Sized(Explicit, size=3):
    pass


class Deeper(Sized):  # E: Missing argument `size`
    pass


class Accepting:
    def __init_subclass__(cls, **kwargs: Any) -> None: ...


class Anything(Accepting, colour="red", size=3):
    pass


# `object`'s own `__init_subclass__` is not called: its keywords go to the metaclass.
class Plain(tag=1):
    pass


class Meta(type):
    def __new__(mcs, name: str, bases: tuple[type, ...], ns: dict[str, Any], **kw: Any) -> "Meta":
        return super().__new__(mcs, name, bases, ns)


# A metaclass may consume the keywords, so they are not checked against `__init_subclass__`.
class ThroughMeta(Flagged, metaclass=Meta, flag="x"):
    pass


class MetaNoKeywords(Explicit, metaclass=Meta):  # E: Missing argument `size`
    pass


def spread(names: dict[str, int]) -> None:
    class Spread(Flagged, **names):  # E: Unpacked keyword argument `int` is not assignable to parameter `flag` with type `bool`
        pass


class Retired:
    @deprecated("subclass Current instead")
    def __init_subclass__(cls) -> None: ...


class Late(Retired):  # E: `Retired.__init_subclass__` is deprecated
    pass
