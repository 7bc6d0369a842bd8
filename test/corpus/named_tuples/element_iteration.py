# Seen as `tuple` or one of its bases (`Iterable`, `Sequence`, ...), a named tuple is the tuple
# of its elements' types. An `__iter__` a named tuple declares is what its subclasses have too.
from typing import Iterable, Iterator, NamedTuple, Sequence, reveal_type


class P(NamedTuple):
    x: int
    y: str


class Sub(P):
    pass


class Bytes(NamedTuple):
    a: int

    def __iter__(self) -> Iterator[bytes]: ...


class BytesSub(Bytes):
    pass


def views(p: P, s: Sub) -> None:
    reveal_type(list(p))  # E: revealed type: list[int | str]
    reveal_type([*p])  # E: revealed type: list[int | str]
    reveal_type(list(s))  # E: revealed type: list[int | str]
    reveal_type(set(p))  # E: revealed type: set[int | str]
    seq: Sequence[int | str] = p
    ints: Iterable[int] = p  # E: `P` is not assignable to variable `ints` with type `Iterable[int]`
    wide: tuple[int | str, ...] = s
    narrow: tuple[int, ...] = p  # E: `P` is not assignable to variable `narrow` with type `tuple[int, ...]`


def own_iter(b: Bytes, s: BytesSub) -> None:
    reveal_type(iter(s))  # E: revealed type: Iterator[bytes]
    reveal_type(s.__iter__())  # E: revealed type: Iterator[bytes]
    for e in s:
        reveal_type(e)  # E: revealed type: bytes
    # Taken as a tuple, its elements are still its fields.
    reveal_type(list(b))  # E: revealed type: list[int]
