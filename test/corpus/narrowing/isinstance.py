# `isinstance` narrows a union to the members that can pass the test, and the negative
# branch to the rest.
from typing import reveal_type


class Cat:
    def meow(self) -> str:
        return "meow"


class Dog:
    def bark(self) -> str:
        return "woof"


def simple(x: int | str) -> None:
    if isinstance(x, int):
        reveal_type(x)  # E: revealed type: int
    else:
        reveal_type(x)  # E: revealed type: str


def classes(pet: Cat | Dog) -> str:
    if isinstance(pet, Cat):
        return pet.meow()
    reveal_type(pet)  # E: revealed type: Dog
    return pet.bark()


def tuple_of_classes(x: int | str | bytes) -> None:
    if isinstance(x, (int, str)):
        reveal_type(x)  # E: revealed type: int | str
    else:
        reveal_type(x)  # E: revealed type: bytes


def unnarrowed_access(pet: Cat | Dog) -> None:
    pet.meow()  # E: Object of class `Dog` has no attribute `meow`


def from_object(o: object) -> None:
    if isinstance(o, str):
        reveal_type(o)  # E: revealed type: str


class Base:
    pass


class Derived(Base):
    pass


def subclass(b: Base) -> None:
    if isinstance(b, Derived):
        reveal_type(b)  # E: revealed type: Derived


def class_object_of_a_tuple_type(x: object, tt: type[tuple[int, str]]) -> None:
    # A `type[tuple[...]]` value is the class `tuple` or a subclass of it.
    if isinstance(x, tt):
        reveal_type(x)  # E: revealed type: tuple[Unknown, ...]
    if issubclass(type(x), tt):
        pass
    # A parameterized tuple written in the call, or named by an alias, is still refused.
    isinstance(x, tuple[int, str])  # E: Expected class object, got `type[tuple[int, str]]`
    isinstance(x, PairAlias)  # E: Expected class object, got `type[tuple[int, str]]`
    # Inside a tuple of classes the same holds, element by element.
    if isinstance(x, (int, tt)):
        reveal_type(x)  # E: revealed type: int | tuple[Unknown, ...]
    isinstance(x, (int, tuple[int, str]))  # E: Expected class object, got `type[tuple[int, str]]`
    isinstance(x, (int, PairAlias))  # E: Expected class object, got `type[tuple[int, str]]`


PairAlias = tuple[int, str]
