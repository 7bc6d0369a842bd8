# A module-level name whose value cannot be a type alias is judged as one only where a type is
# expected. The values that a declaration reads on the way (a `TypeVar` keyword, the unpacked
# keywords of a `TypeAliasType` call) are values, and reading them there is no misuse.
from typing import TypeVar

from typing_extensions import TypeAliasType

FLAG = True
OPTIONS = {}

T = TypeVar("T", covariant=FLAG)
A = TypeAliasType("A", int, **OPTIONS)  # E: Cannot pass unpacked keyword arguments to `TypeAliasType`


def f(x: FLAG) -> None:  # E: Expected a type form, got instance of # E: `FLAG` is not a valid type alias: Bool literal cannot be used in annotations
    pass


def g(x: "OPTIONS") -> None:  # E: Expected a type form, got instance of # E: `OPTIONS` is not a valid type alias: Dict literal cannot be used in annotations
    pass
