# The declared type of a name is the expected type of its value: a display is checked item
# by item against it, so the report names the key or item that does not fit.
from typing import TypedDict


class Movie(TypedDict):
    name: str
    year: int


m: Movie = {"name": "Alien", "yaer": 1979}  # E: Missing required key `year` for TypedDict `Movie`  # E: Key `yaer` is not defined in TypedDict `Movie`  # !E: is not assignable to variable
n: Movie = {"name": "Alien", "year": "1979"}  # E: `Literal['1979']` is not assignable to TypedDict key `year` with type `int`


def f() -> None:
    movies: list[Movie] = [{"name": 1, "year": 1979}]  # E: `Literal[1]` is not assignable to TypedDict key `name` with type `str`
    counts: dict[str, int] = {"a": 1, "b": "2"}  # E: not assignable
    total: int = "0"  # E: `Literal['0']` is not assignable to variable `total` with type `int`
