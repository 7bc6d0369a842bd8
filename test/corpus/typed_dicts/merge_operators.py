# `|` and `|=` merge a TypedDict with a partial form of itself: a dict literal on the right is
# read against that form, so it may leave out keys but not add unknown ones or mistype one.
# `|` with any other `dict[str, ...]` gives a plain dict. A literal on the right of any
# operator is read against the parameter of the left operand's method when it fits.
from typing import NotRequired, TypedDict, reveal_type

from typing_extensions import ReadOnly


class Movie(TypedDict):
    name: str
    year: int
    rating: NotRequired[float]


def merging(m: Movie, other: Movie, plain: dict[str, int]) -> None:
    m |= {"name": "x"}
    m |= {"rating": 4.5, "year": 2}
    m |= other
    reveal_type(m | {"year": 1})  # E: revealed type: Movie
    reveal_type({"year": 1} | m)  # E: revealed type: dict[str, object]
    reveal_type(m | other)  # E: revealed type: Movie
    reveal_type(m | plain)  # E: revealed type: dict[str, object]
    reveal_type(m | {"director": "x"})  # E: revealed type: dict[str, object]
    m |= {"director": "x"}  # E: Augmented assignment result `dict[str, object]` is not assignable to `Movie`
    m |= {"year": "1999"}  # E: Augmented assignment result `dict[str, object]` is not assignable to `Movie`


class Fixed(TypedDict):
    id: ReadOnly[int]
    label: str


def read_only_keys(f: Fixed) -> None:
    f |= {"label": "y"}
    f |= {"id": 1}  # E: Augmented assignment result `dict[str, object]` is not assignable to `Fixed`


class Settings:
    def __add__(self, extra: dict[str, float]) -> "Settings": ...
    def __iadd__(self, extra: list[float]) -> "Settings": ...


def displays_read_against_the_method(s: Settings) -> None:
    reveal_type(s + {"a": 1})  # E: revealed type: Settings
    s += [1, 2]
    s + {"a": "x"}  # E: Argument `dict[str, str]` is not assignable to parameter `extra`
