# Revealing a value shows, after its type, what narrowing knows of its attributes, indexes and
# keys; the narrowed member itself reveals as its narrowed type.
from typing import TypedDict, reveal_type


class Inner:
    b: int | None


class Box:
    a: int | None
    inner: Inner
    items: list[int | None]


class Row(TypedDict, total=False):
    k: str | None


def attributes(x: Box) -> None:
    reveal_type(x)  # E: revealed type: Box
    if x.a is not None:
        reveal_type(x.a)  # E: revealed type: int
        reveal_type(x)  # E: revealed type: Box (_.a: int)


def nested_attributes(x: Box) -> None:
    if x.inner.b is not None:
        reveal_type(x)  # E: revealed type: Box (_.inner.b: int)
        reveal_type(x.inner)  # E: revealed type: Inner (_.b: int)


def indexes_and_keys(x: Box, r: Row) -> None:
    if x.items[0] is not None:
        reveal_type(x)  # E: revealed type: Box (_.items[0]: int)
    if r["k"] is not None:
        reveal_type(r)  # E: revealed type: Row (_["k"]: str)


def several(x: Box) -> None:
    if x.a is not None and x.inner.b is not None:
        reveal_type(x)  # E: revealed type: Box (_.a: int, _.inner.b: int)
