# A generic class takes as many type arguments as it has type parameters.
from typing import Generic, TypeVar

T = TypeVar("T")
U = TypeVar("U")


class Two(Generic[T, U]):
    pass


class Plain:
    pass


ok: Two[int, str]
too_few: Two[int]  # E: Expected 2 type arguments for `Two`, got 1
too_many: Two[int, str, bytes]  # E: Expected 2 type arguments for `Two`, got 3
not_generic: Plain[int]  # E: Expected 0 type arguments for `Plain`, got 1
