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


class Book(TypedDict):
    title: int
    pages: int


class Ordered(TypedDict):
    b: int
    B: int


# `get` of a TypedDict offers its keys, for the first argument and for `key=`; a plain dict's
# `get` offers none.
m.get("")
#      ^ complete: title, year
m.get(key="")
#          ^ complete: title, year
plain: dict[str, int] = {}
plain["zeta"] = 1
plain.get("")
#          ^ !complete: zeta
# Keys narrowed on a name, under an outer key and under index -1.
plain[""]
#      ^ complete: zeta
nested = {}
nested["outer"] = {}
nested["outer"]["inner"] = 2
nested["outer"][""]
#                ^ complete: inner
rows = [{}]
rows[-1]["k"] = 1
rows[-1][""]
#         ^ complete: k
# A dict literal for a union keeps the members that agree with the entries written, and
# leaves out the keys written; when none agrees, every member's keys are offered.
u: Movie | Book = {"title": "x", ""}
#                                 ^ complete: year
#                                 ^ !complete: pages, title
v: Movie | Book = {"title": [], ""}
#                                ^ complete: year, pages
# `{"` before the colon: the keys of the TypedDict expected, from 4 bytes before the string on.
s: Movie = {    ""}
#           ^ complete: title, year
t: Movie = {     ""}
#           ^ !complete: title
o: Ordered = {"b": 1, "B": 2}
o[""]
#  ^ complete: B, b
