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
