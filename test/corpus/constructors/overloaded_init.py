# An `__init__` overload that is not chosen leaves the class's type arguments alone, also when a
# `__new__` of a base made them variables first.
from collections import defaultdict
from typing import Any, Callable, Generic, TypeVar, overload, reveal_type
from typing_extensions import Self

K = TypeVar("K")
V = TypeVar("V")


class Base(Generic[K, V]):
    def __new__(cls, *args: Any, **kwargs: Any) -> Self: ...


class Table(Base[K, V]):
    @overload
    def __init__(self) -> None: ...
    @overload
    # (Outside stubs such a `self` may not mention the class's own parameters.)
    def __init__(self: "Table[str, V]", **kwargs: V) -> None: ...  # E: cannot reference class type parameter `V`
    @overload
    def __init__(self, factory: Callable[[], V], /) -> None: ...
    @overload
    def __init__(self: "Table[str, V]", factory: Callable[[], V], /, **kwargs: V) -> None: ...  # E: cannot reference class type parameter `V`
    def __init__(self, *args: object, **kwargs: object) -> None: ...


def make() -> int: ...


t = Table(make)
reveal_type(t)  # E: revealed type: Table[Unknown, int]
reveal_type(Table(make, a=1))  # E: revealed type: Table[str, int]
d = defaultdict(list)
reveal_type(d)  # E: revealed type: defaultdict[Unknown, list[Unknown]]
reveal_type(defaultdict(int, a=1))  # E: revealed type: defaultdict[str, int]
