# A `for` target gets the element type of the iterable; a target declared earlier must
# accept that element type.
from typing import reveal_type


def loops(xs: list[int], names: dict[str, bytes], pairs: list[tuple[int, str]]) -> None:
    for x in xs:
        reveal_type(x)  # E: revealed type: int
    for key in names:
        reveal_type(key)  # E: revealed type: str
    for n, s in pairs:
        reveal_type(s)  # E: revealed type: str


def declared_target(xs: list[int]) -> None:
    item: str
    for item in xs:  # E: Cannot use variable `item` with type `str` to iterate over elements of type `int`
        pass
    wide: object
    for wide in xs:
        reveal_type(wide)  # E: revealed type: int


def not_iterable(n: int) -> None:
    for x in n:  # E: Type `int` is not iterable
        pass
