# Items of a TypedDict are written and deleted by key: the value must fit the key's type,
# read-only keys cannot be written, required keys cannot be deleted, and unknown keys are
# reported.
from typing import NotRequired, TypedDict

from typing_extensions import ReadOnly


class Movie(TypedDict):
    title: str
    year: NotRequired[int]
    rating: ReadOnly[float]


def edit(m: Movie) -> None:
    m["title"] = "Alien"
    m["year"] = 1979
    m["title"] = 1  # E: is not assignable to TypedDict key `title` with type `str`
    m["rating"] = 2.0  # E: Key `rating` in TypedDict `Movie` is read-only
    m["director"] = "Scott"  # E: TypedDict `Movie` does not have key `director`


def remove(m: Movie) -> None:
    del m["year"]
    del m["title"]  # E: Key `title` in TypedDict `Movie` may not be deleted
    del m["director"]  # E: TypedDict `Movie` does not have key `director`


def display_dicts() -> None:
    # A dict built from a display takes other string keys of its value type.
    d = {"a": "x"}
    d["b"] = "y"  # !E: does not have key
    d["c"] = 1  # E: `Literal[1]` is not assignable to dict key `c` with type `str`
