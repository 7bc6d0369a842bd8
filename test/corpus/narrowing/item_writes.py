# A write through a literal index or key is remembered for later reads of the same item, where
# reading an item back gives what was written; a write through an unknown index forgets what
# was known about the literal indices of the container.
from typing import Any, NotRequired, TypedDict, overload, reveal_type


def dict_key(d: dict[str, int | None]) -> None:
    d["k"] = 1
    reveal_type(d["k"])  # E: revealed type: Literal[1]
    reveal_type(d["other"])  # E: revealed type: int | None


def list_index(xs: list[int | str], i: int) -> None:
    xs[0] = 3
    reveal_type(xs[0])  # E: revealed type: Literal[3]
    xs[i] = "a"
    reveal_type(xs[0])  # E: revealed type: int | str


def nested(d: dict[str, dict[str, int | None]]) -> None:
    d["a"]["b"] = 2
    reveal_type(d["a"]["b"])  # E: revealed type: Literal[2]


class Symmetric:
    def __getitem__(self, key: str) -> int | None: ...
    def __setitem__(self, key: str, value: int | None) -> None: ...


class Asymmetric:
    def __getitem__(self, key: str) -> int: ...
    def __setitem__(self, key: str, value: object) -> None: ...


class OverloadedRead:
    @overload
    def __getitem__(self, key: int) -> int: ...
    @overload
    def __getitem__(self, key: slice) -> list[int]: ...
    def __getitem__(self, key: int | slice) -> int | list[int]: ...
    def __setitem__(self, key: int, value: int) -> None: ...


class StarredWrite:
    def __getitem__(self, key: str) -> int | None: ...
    def __setitem__(self, *args: str | int | None) -> None: ...


def classes(s: Symmetric, a: Asymmetric, o: OverloadedRead, w: StarredWrite) -> None:
    s["k"] = 5
    reveal_type(s["k"])  # E: revealed type: Literal[5]
    a["k"] = 5
    reveal_type(a["k"])  # E: revealed type: int
    o[0] = 5
    reveal_type(o[0])  # E: revealed type: int
    w["k"] = 5
    reveal_type(w["k"])  # E: revealed type: int | None


def any_value(d: dict[str, int | None], v: Any) -> None:
    d["k"] = v
    reveal_type(d["k"])  # E: revealed type: int | None


def any_container(d: Any) -> None:
    d["k"] = 1
    reveal_type(d["k"])  # E: revealed type: Any


def union_container(c: list[int | None] | dict[int, int | None]) -> None:
    c[0] = 1
    reveal_type(c[0])  # E: revealed type: Literal[1]


class Movie(TypedDict):
    name: str
    year: NotRequired[int | None]


def typed_dict(m: Movie) -> None:
    m["year"] = 1999
    reveal_type(m["year"])  # E: revealed type: Literal[1999]
    m["missing"] = 1  # E: TypedDict `Movie` does not have key `missing`


def hinted_writes(d: dict[str, list[float]], e: dict[str, list[int]]) -> None:
    # The value fits only through the item type it was read against: a later read gives that.
    d["k"] = [1]
    reveal_type(d["k"])  # E: revealed type: list[float]
    e["k"] = []
    reveal_type(e["k"])  # E: revealed type: list[int]
