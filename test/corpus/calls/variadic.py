# `*args` and `**kwargs`: the annotation is the type of each extra argument; inside the
# function they are a tuple and a dict.
from typing import reveal_type


def total(*values: int) -> int:
    reveal_type(values)  # E: revealed type: tuple[int, ...]
    return sum(values)


def options(**flags: bool) -> None:
    reveal_type(flags)  # E: revealed type: dict[str, bool]


def caller(n: int, s: str, b: bool, xs: list[int], m: dict[str, bool]) -> None:
    total()
    total(n, n, n)
    total(n, s)  # E: is not assignable to parameter `*values` with type `int`
    total(*xs)
    options(debug=b, quiet=b)
    options(debug=s)  # E: is not assignable to parameter `**flags` with type `bool`
    options(**m)


def first(a: int) -> None: ...


def unpacked_arguments(xs: list[str], names: list[int], d: dict[str, int]) -> None:
    first(*names)
    first(*xs)  # E: Argument `str` is not assignable to parameter `a` with type `int`
    first(**d)



def three(a: int, b: str, c: bytes) -> None: ...
def two(a: int | str, b: str) -> None: ...


def unpacked_tuples(
    t: tuple[int, str, bytes],
    either: tuple[int, str, bytes] | tuple[int, str, None],
    uneven: tuple[int] | tuple[int, str],
    mixed: tuple[int, *tuple[str, ...], bytes],
) -> None:
    # A tuple of known length gives each parameter its own element.
    three(*t)
    # Tuples of one length: each position is the union of that position's elements.
    three(*either)  # E: Argument `bytes | None` is not assignable to parameter `c` with type `bytes`
    # Lengths differ: every element is the union of all of them.
    two(*uneven)  # E: Argument `int | str` is not assignable to parameter `b` with type `str`
    # After the known prefix, every element is the union of the middle and the suffix.
    two(*mixed)  # E: Argument `bytes | str` is not assignable to parameter `b` with type `str`
