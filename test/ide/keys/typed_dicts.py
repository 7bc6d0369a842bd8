from typing import TypedDict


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
