# An old-style alias whose value names other aliases takes its type parameters from the type
# variables it mentions, in order; the aliases it names, recursive ones included, are never
# parameters of their own.
from typing import TypeVar, Union, reveal_type

T = TypeVar("T")
K = TypeVar("K")

Pair = tuple[T, T]
Row = dict[str, Pair[T]]
Table = list[Row[int]]
Grid = dict[K, Row[T]]

Node = Union[int, list["Node"]]
Forest = list[Node]

Even = Union[None, list["Odd"]]
Odd = list[Even]


def use(r: Row[str], t: Table, g: Grid[int, bytes], fo: Forest, o: Odd) -> None:
    reveal_type(r)  # E: revealed type: dict[str, Pair[str]]
    reveal_type(t)  # E: revealed type: list[Row[int]]
    reveal_type(g)  # E: revealed type: dict[int, Row[bytes]]
    reveal_type(fo)  # E: revealed type: list[Node]
    reveal_type(o)  # E: revealed type: list[Even]


def not_generic(t: Table[int], fo: Forest[int]) -> None: ...  # E: is not subscriptable # E: `type[list[Node]]`


nested: Forest = [1, [2, [3]]]
wrong: Forest = ["s"]  # E: `list[str]` is not assignable to variable `wrong`
parity: Even = [[None, [[None]]]]
odd_wrong: Odd = [["s"]]  # E: is not assignable to variable `odd_wrong`
