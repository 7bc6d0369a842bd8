# A starred item of a display is iterated as a `for` loop would: by `__iter__`, or else by the
# older `__getitem__` protocol.
from typing import reveal_type


class Indexed:
    def __getitem__(self, index: int) -> str: ...


class Opaque:
    pass


def displays(items: Indexed, other: Opaque):
    reveal_type([*items])  # E: revealed type: list[str]
    reveal_type({*items})  # E: revealed type: set[str]
    reveal_type((1, *items))  # E: revealed type: tuple[Literal[1], *tuple[str, ...]]
    [*other]  # E: Expected an iterable, got `Opaque`


# With an element hint, each starred value is inferred against an iterable of that hint, so an
# invariant inner display takes the hinted element type; a value that cannot be iterated adds
# an error-typed element.
def hinted(numbers: list[int]) -> None:
    rows: list[list[int | str]] = [*[[1]], *[[2]]]
    unique: set[list[int | str]] = {*[[1]]}
    either: list[list[int | str]] | list[list[bytes]] = [*[[1]]]
    mixed = [*3, 1]  # E: Expected an iterable, got `int`
    reveal_type(mixed)  # E: revealed type: list[int | Unknown]
    reveal_type((*numbers, *"ab"))  # E: revealed type: tuple[LiteralString | int, ...]
