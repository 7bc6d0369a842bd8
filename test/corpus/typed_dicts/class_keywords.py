# Keywords of a class-based TypedDict: `total` and `closed` take literal booleans, `closed`
# and `extra_items` exclude each other, and other keywords are rejected. A TypedDict may
# only extend TypedDicts.
from typing import TypedDict


class Movie(TypedDict, total=False):
    title: str


class Bad(TypedDict, total=1):  # E: Expected literal True or False for keyword `total`
    title: str


class Unknown(TypedDict, frozen=True):  # E: TypedDict does not support keyword argument `frozen`
    title: str


class Plain:
    pass


class Mixed(Movie, Plain):  # E: `Plain` is not a typed dictionary
    year: int
