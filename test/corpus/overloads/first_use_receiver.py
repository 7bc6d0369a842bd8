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


def first_use_of_overloaded_results(s: str, m: dict[str, int], out: list[str]) -> None:
    # The rejected `LiteralString` overload of `str.lower` does not decide the element type.
    xs = []
    xs.append(s.lower())
    reveal_type(xs)  # E: revealed type: list[str]
    ys = []
    ys.append(" ".join(out))
    reveal_type(ys)  # E: revealed type: list[str]
    # The `self: dict[str, _VT]` overloads of `dict.__init__` do not pin the key type.
    reveal_type(dict([(1, "a")]))  # E: revealed type: dict[int, str]
    reveal_type(dict((v, k) for (k, v) in m.items()))  # E: revealed type: dict[int, str]
