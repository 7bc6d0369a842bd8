# A non-required key of a class-based TypedDict read by subscript may be absent, unless a
# membership test proved it; the read still has the field's type.
from typing import NotRequired, TypedDict, reveal_type


class Movie(TypedDict):
    name: str
    year: NotRequired[int]


def read(m: Movie) -> None:
    # E: TypedDict key `year` may be absent\n  Hint: guard this access with `'year' in obj` or `obj.get('year')`
    reveal_type(m["year"])  # E: revealed type: int
    reveal_type(m["name"])  # E: revealed type: str
    if "year" in m:
        reveal_type(m["year"])  # E: revealed type: int
    reveal_type(m.get("year"))  # E: revealed type: int | None
