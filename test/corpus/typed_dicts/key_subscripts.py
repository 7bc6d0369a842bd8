# Reading `d[k]` from a TypedDict: a literal key names one field, a union of literals reads
# each field, a plain `str` key is allowed only when no key beyond the fields can exist (or
# their type is declared), and a membership test proves a key that is not a field.
from enum import Enum
from typing import Literal, TypedDict, reveal_type


class Pair(TypedDict):
    a: int
    b: str


class OnlyA(TypedDict):
    a: int


class Shut(TypedDict, closed=True):
    a: int
    b: str


class Floats(TypedDict, extra_items=float):
    a: int


class Movie(TypedDict):
    name: str


class Key(Enum):
    A = "a"


def literal_unions(p: Pair, o: OnlyA, k: Literal["a", "b"]) -> None:
    reveal_type(p[k])  # E: revealed type: int | str
    # E: TypedDict `OnlyA` does not have key `b`
    reveal_type(o[k])  # E: revealed type: int | Unknown


def str_keys(p: Pair, c: Shut, f: Floats, s: str, i: int) -> None:
    reveal_type(c[s])  # E: revealed type: int | str
    reveal_type(f[s])  # E: revealed type: float | int
    reveal_type(f["other"])  # E: revealed type: float
    p[s]  # E: Invalid key for TypedDict `Pair`, got `str`
    c[i]  # E: Invalid key for TypedDict `Shut`, got `int`


def anonymous(i: int) -> None:
    d = {"x": 1, "y": "z"}
    d[i]  # E: Invalid key for dict, got `int`


def misspelt(m: Movie) -> None:
    m["nme"]  # E: TypedDict `Movie` does not have key `nme`\n  Did you mean `name`?
    m["zzzzzz"]  # E: TypedDict `Movie` does not have key `zzzzzz` # !E: Did you mean


def proved_by_membership(m: Movie, c: Shut) -> None:
    if "other" in m:
        reveal_type(m["other"])  # E: revealed type: object
    if "other" in c:
        reveal_type(c["other"])  # E: revealed type: Never


def enum_keys(o: OnlyA) -> None:
    reveal_type(o[Key.A])  # E: revealed type: int
