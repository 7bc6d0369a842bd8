# `update` takes a partial TypedDict: a literal may leave out any key, but not write a
# read-only one. A `**`-unpacked TypedDict in a literal brings the keys it surely has.
from typing import NotRequired, TypedDict

from typing_extensions import ReadOnly


class Movie(TypedDict):
    name: str
    year: int
    rating: NotRequired[float]


class Fixed(TypedDict):
    id: ReadOnly[int]
    label: str


def updates(m: Movie, other: Movie, f: Fixed) -> None:
    m.update({"rating": 4.5})
    m.update({"name": "x", "year": 1})
    m.update(other)
    m.update(year=2)
    m.update({"year": "x"})  # E: No matching overload found for function `Movie.update`
    f.update({"label": "y"})
    f.update({"id": 1})  # E: No matching overload found for function `Fixed.update`


class YearOnly(TypedDict):
    year: int


def whole_updates(m: Movie, y: YearOnly, f: Fixed, other: Fixed) -> None:
    # An open TypedDict that lacks a key may still hold it, with a value of any type.
    m.update(y)  # E: No matching overload found for function `Movie.update`
    # A read-only key takes no value at all, not even one of its own type.
    f.update(other)  # E: No matching overload found for function `Fixed.update`


def unpacking(m: Movie, partial: dict[str, str]) -> None:
    copy: Movie = {**m}
    changed: Movie = {**m, "year": 2}
    missing: Movie = {"name": "x"}  # E: Missing required key `year` for TypedDict `Movie`


class Draft(TypedDict):
    name: str
    year: str


class Sealed(TypedDict, closed=True):
    name: str


class Loose(TypedDict):
    name: str


def unpacking_misfits(d: Draft, loose: Loose) -> None:
    # A value type that does not fit is the unpacking's error; the keys still count as given.
    # E: Unpacked `Draft` is not assignable to `Movie`
    wrong: Movie = {**d}
    # An open TypedDict may hold more keys than a closed one takes: that check is opt-in.
    sealed: Sealed = {**loose}
