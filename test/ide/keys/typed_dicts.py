from typing import Literal, TypedDict


class Base(TypedDict):
    name: str


class Movie(Base):
    year: int


class Book(TypedDict):
    title: str
    pages: int


m: Movie = {"name": "x", "year": 1}
m["na"]
#   ^ complete: name, year
m.get("ye")
#      ^ complete: year
movie: Movie = {"name": "x", "y": 1}
#                             ^ complete: year
#                             ^ !complete: name
either: Movie | Book = {"title": "t", "p": 1}
#                                      ^ complete: pages
#                                      ^ !complete: year
plain: dict[str, int] = {}
plain["x"]
#      ^ !complete: name


class Track(TypedDict):
    mode: Literal["fast", "slow"]
    kind: Literal["a"]


class Lane(TypedDict):
    mode: Literal["left"]
    width: int


# The value of a key: the literals its declared type allows, over the members that agree.
track: Track = {"mode": "f"}
#                        ^ complete: 'fast', 'slow'
#                        ^ !complete: 'a'
lane: Track | Lane = {"mode": "l", "width": 1}
#                              ^ complete: 'left'
road: Track | Lane = {"mode": ""}
#                             ^ complete: 'fast', 'slow', 'left'


def pick(x: Literal["alpha", "beta"]) -> None: ...


# A key written where an argument is expected: the keys, not the argument's values.
pick(m["na"])
#       ^ complete: name
#       ^ !complete: 'alpha'
pick(m[])
#      ^ complete: name
#      ^ !complete: 'alpha'
