# An overloaded method called on a container whose type arguments its first use decides: an
# overload that rejects the arguments does not pick the type arguments.
from typing import Generic, TypeVar, overload, reveal_type

K = TypeVar("K")
V = TypeVar("V")
T = TypeVar("T")


class Box(Generic[K, V]):
    def __init__(self) -> None: ...
    @overload
    def put(self: "Box[K, T | None]", key: K, default: None = None, /) -> T | None: ...
    @overload
    def put(self, key: K, default: V, /) -> V: ...
    def put(self, key: object, default: object = None) -> object: ...


def fill(k: str, v: int) -> None:
    b = Box()
    b.put(k, 1)
    reveal_type(b)  # E: revealed type: Box[str, int]
    d = {}
    d.setdefault(k, set()).add(v)
    reveal_type(d)  # E: revealed type: dict[str, set[int]]
