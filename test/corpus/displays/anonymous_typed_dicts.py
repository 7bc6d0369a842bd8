# A dict display with string keys and no useful hint is typed key by key.
from typing import TypedDict, reveal_type


class Movie(TypedDict):
    name: str
    year: int


ok: Movie = {"name": "Blade Runner", "year": 1982}
typo: Movie = {"name": "x", "yaer": 1982}  # E: Missing required key `year` # E: Key `yaer` is not defined in TypedDict `Movie`
missing: Movie = {"name": "x"}  # E: Missing required key `year` for TypedDict `Movie`


def get_key(m: Movie) -> None:
    reveal_type(m["year"])  # E: revealed type: int
    m["title"]  # E: TypedDict `Movie` does not have key `title`


def many() -> dict[str, int]:
    return dict(a=1, b=2)
