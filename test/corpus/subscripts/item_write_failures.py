# A write or a deletion through a subscript that the container does not support reads as an
# error of that operation, naming the container.
from typing_extensions import deprecated



def writes(t: tuple[int, ...], xs: list[int], n: int, d: dict[str, list[float]]) -> None:
    t[0] = 1  # E: Cannot set item in `tuple[int, ...]`
    xs[0] = "a"  # E: Cannot set item in `list[int]`
    n[0] = 1  # E: Cannot set item in `int`
    xs[0] = 2
    # The value is read against the item type the container takes.
    d["k"] = [1]


def deletes(t: tuple[int, ...], xs: list[int]) -> None:
    del t[0]  # E: Cannot delete item in `tuple[int, ...]`
    del xs["a"]  # E: Cannot delete item in `list[int]`
    del xs[0]


class Store:
    @deprecated("write through `put`")
    def __setitem__(self, key: int, value: int) -> None: ...


def deprecated_writes(s: Store, n: int) -> None:
    # A write the container takes reports what its `__setitem__` says once, after what the
    # value itself says.
    s[0] = n  # E: `Store.__setitem__` is deprecated
    s[0] = n + ""  # E: `+` is not supported between `int` and `Literal['']`  # E: `Store.__setitem__` is deprecated
    # A value the write refuses is read again against the parameter, and reported once.
    s[0] = "a"  # E: Cannot set item in `Store`  # E: `Store.__setitem__` is deprecated
