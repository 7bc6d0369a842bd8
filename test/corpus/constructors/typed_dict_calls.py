# Calling a TypedDict class checks the keys against its synthesized constructor.
from typing import TypedDict, reveal_type


class Movie(TypedDict):
    title: str
    year: int


def build() -> None:
    reveal_type(Movie(title="Alien", year=1979))  # E: revealed type: Movie
    Movie(year=1979)  # E: No matching overload found for function `Movie.__init__`

