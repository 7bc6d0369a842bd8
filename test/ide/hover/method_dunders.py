# Hovering the index of a subscript shows the `__getitem__` the subscript calls, whether the
# method is overloaded or not.
from typing import overload


class Plain:
    def __getitem__(self, i: int) -> str: ...


class Overloaded:
    @overload
    def __getitem__(self, i: int) -> str: ...
    @overload
    def __getitem__(self, i: str) -> int: ...
    def __getitem__(self, i: int | str) -> int | str: ...


plain = Plain()
overloaded = Overloaded()
plain[0]
#     ^ hover: (method) __getitem__: def __getitem__(
#     ^ !hover: Literal[0]
overloaded[0]
#           ^ hover: (method) __getitem__: def __getitem__(


class Adds:
    def __add__(self, other: int) -> str: ...


Adds() + 1
#      ^ hover: (method) __add__: def __add__(
