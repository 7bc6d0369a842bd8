# `collections.namedtuple` with its field names in a variable bound once to a list, a tuple
# or a string of names: the fields are read from it, as from the literal itself. A field list
# that cannot be read is reported once at the class, and its fields are then unknown, read
# as `Any` on instances and on `self` alike, with no error for each one.
from collections import namedtuple
from typing import reveal_type

url_attrs = ["scheme", "auth", "host", "port", "path", "query", "fragment"]
UrlBase = namedtuple("UrlBase", url_attrs)


class Url(UrlBase):
    def netloc(self) -> str:
        reveal_type(self.host)  # E: revealed type: Unknown
        return f"{self.host}:{self.port}"

    def wrong(self) -> None:
        self.hostname  # E: Object of class `Url` has no attribute `hostname`


Url("http", None, "example.org", 80, "/", None, None)
Url("http", None, "example.org", 80, "/", None)  # E: Missing argument `fragment`

pair_fields = ("left", "right")
Pair = namedtuple("Pair", pair_fields)
reveal_type(Pair(1, 2).right)  # E: revealed type: Unknown

spaced = "x y z"
Point = namedtuple("Point", spaced)
Point(1, 2, 3).w  # E: Object of class `Point` has no attribute `w`

# Bound twice: what it holds at the call is not settled by its one binding.
changing = ["a"]
changing = ["a", "b"]
# E: Expected valid functional named tuple definition
Changing = namedtuple("Changing", changing)


def build(names: list[str]) -> None:
    # E: Expected valid functional named tuple definition
    Record = namedtuple("Record", names)

    class Row(Record):
        def total(self) -> int:
            return self.amount + Record(1).count

    Row(1, 2).anything
