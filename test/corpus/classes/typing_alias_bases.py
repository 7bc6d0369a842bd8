# The typing aliases of builtin classes are valid bases, subscripted or bare, also under
# postponed annotations: `Tuple[int, ...]` as a base is the class `tuple`, `Type[int]` the
# class `type`.
from __future__ import annotations

import typing
from typing import Deque, Dict, List, Tuple, Type, reveal_type


class Pair(Tuple[int, str]):
    pass


class Row(Tuple[int, ...]):  # !E: Invalid base class
    pass


class Bare(Tuple):  # !E: Invalid base class
    pass


class Qualified(typing.Tuple[str, ...]):  # !E: Invalid base class
    pass


class Meta(Type[int]):  # !E: Invalid base class
    pass


class Names(List[str]):
    pass


class Table(Dict[str, int]):
    pass


class Queue(Deque[int]):
    pass


reveal_type(Pair()[1])  # E: revealed type: str
reveal_type(Row()[0])  # E: revealed type: int
reveal_type(Qualified()[0])  # E: revealed type: str
reveal_type(Names()[0])  # E: revealed type: str
row: tuple[int, ...] = Row()
pair: tuple[str, str] = Pair()  # E: `Pair` is not assignable to variable `pair` with type `tuple[str, str]`


# A value that is no class is still no base.
def make() -> int:
    return 0


class Broken(make()):  # E: Expected a type form, got instance of `int`
    pass
