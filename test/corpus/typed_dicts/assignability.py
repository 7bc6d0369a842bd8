# TypedDicts are structural: a TypedDict with the required keys of another (and the same
# value types) is assignable to it, but not to `dict`.
from typing import TypedDict


class Named(TypedDict):
    name: str


class Person(TypedDict):
    name: str
    age: int


class Product(TypedDict):
    name: int


def use(p: Person, q: Product) -> None:
    a: Named = p
    b: Named = q  # E: `Product` is not assignable to variable `b` with type `Named`
    c: dict[str, object] = p  # E: `Person` is not assignable to variable `c` with type `dict[str, object]`
