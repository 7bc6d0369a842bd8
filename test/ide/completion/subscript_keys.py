# A subscript with nothing written yet offers the keys, quoted; inside a string, the bare keys.
from typing import TypedDict


class Movie(TypedDict):
    title: str
    year: int


m: Movie = {"title": "x", "year": 1}
m[]
# ^ insert: title => "title"
# ^ insert: year => "year"
m[""]
#  ^ insert: title => title
