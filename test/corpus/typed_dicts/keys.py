# Reading and writing the keys of a TypedDict: each key has its own value type, and keys
# that the TypedDict does not declare are errors.
from typing import NotRequired, TypedDict, reveal_type


class Movie(TypedDict):
    title: str
    year: int
    rating: NotRequired[float]


def read(m: Movie, key: str) -> None:
    reveal_type(m["title"])  # E: revealed type: str
    reveal_type(m["year"])  # E: revealed type: int
    m["director"]  # E: TypedDict `Movie` does not have key `director`
    m[key]  # E: Invalid key for TypedDict `Movie`, got `str`
    if "rating" in m:
        reveal_type(m["rating"])  # E: revealed type: float
    reveal_type(m.get("rating"))  # E: revealed type: float | None


def write(m: Movie, s: str) -> None:
    m["year"] = 1999
    m["year"] = s  # E: `str` is not assignable to TypedDict key `year` with type `int`
    m["studio"] = s  # E: TypedDict `Movie` does not have key `studio`
