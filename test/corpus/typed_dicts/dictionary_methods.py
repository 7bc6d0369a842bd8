# The dictionary methods of a TypedDict are typed for its own keys: `get`, `pop` and
# `setdefault` take the declared keys as literal strings, the str-keyed forms read the value
# type (`object` unless the TypedDict is closed or declares its extra items), and removing
# methods exist only where removing a key cannot break the TypedDict.
from typing import TypedDict, reveal_type

from typing_extensions import ReadOnly


class Open(TypedDict):
    a: int
    b: str


class Closed(TypedDict, closed=True):
    a: int
    b: str


class Removable(TypedDict, total=False, closed=True):
    a: int
    b: str


class Extra(TypedDict, extra_items=int):
    a: int


class ReadOnlyExtra(TypedDict, extra_items=ReadOnly[int]):
    a: int


class Marked(TypedDict, total=False):
    r: ReadOnly[int]
    w: int


class Empty(TypedDict):
    pass


def reads(o: Open, c: Closed, m: Marked, key: str) -> None:
    reveal_type(o.get("a"))  # E: revealed type: int
    reveal_type(o.get("a", "x"))  # E: revealed type: int
    reveal_type(o.get(key))  # E: revealed type: object | None
    reveal_type(c.get(key))  # E: revealed type: int | str | None
    reveal_type(c.get(key, b""))  # E: revealed type: bytes | int | str
    reveal_type(m.get("w"))  # E: revealed type: int | None
    reveal_type(m.get("w", "x"))  # E: revealed type: int | str
    # A read-only key is still read.
    reveal_type(m.get("r"))  # E: revealed type: int | None
    reveal_type(o.items())  # E: revealed type: dict_items[str, object]
    reveal_type(c.values())  # E: revealed type: dict_values[str, int | str]
    reveal_type(Open.__required_keys__)  # E: revealed type: frozenset[str]
    reveal_type(Open.__optional_keys__)  # E: revealed type: frozenset[str]


def removals(o: Open, r: Removable, m: Marked, e: Extra, ro: ReadOnlyExtra) -> None:
    # An open TypedDict with required keys can lose none of them.
    o.clear()  # E: Object of class `Open` has no attribute `clear`
    o.popitem()  # E: Object of class `Open` has no attribute `popitem`
    o.pop("a")  # E: not assignable to parameter `k` with type `Never`
    r.clear()
    reveal_type(r.popitem())  # E: revealed type: tuple[str, int | str]
    reveal_type(r.pop("a"))  # E: revealed type: int
    reveal_type(r.pop("a", 0))  # E: revealed type: int
    reveal_type(r.pop("a", "x"))  # E: revealed type: int | str
    reveal_type(m.pop("w"))  # E: revealed type: int
    m.pop("r")  # E: No matching overload found for function `Marked.pop`
    reveal_type(e.pop("other"))  # E: revealed type: int
    reveal_type(e.setdefault("other", 1))  # E: revealed type: int
    ro.pop("other")  # E: not assignable to parameter `k` with type `Never`


def writes(o: Open, m: Marked, e: Extra, ro: ReadOnlyExtra, em: Empty) -> None:
    reveal_type(o.setdefault("a", 1))  # E: revealed type: int
    o.setdefault("a", "x")  # E: No matching overload found for function `Open.setdefault`
    m.setdefault("r", 1)  # E: No matching overload found for function `Marked.setdefault`
    m.update(w=1)
    m.update([("w", 1)])
    m.update(r=1)  # E: No matching overload found for function `Marked.update`
    e.update(other=1)
    e.update([("a", 1), ("other", 2)])
    e.update(other="x")  # E: No matching overload found for function `Extra.update`
    ro.setdefault("other", 1)  # E: No matching overload found for function `ReadOnlyExtra.setdefault`
    Extra(a=1, other=2)
    Extra(a=1, other="x")  # E: No matching overload found for function `Extra.__init__`
    Empty()
    Empty(em)
    em.get("x")
