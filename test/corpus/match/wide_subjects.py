# A subject wider than every mapping or sequence (`object`, an iterable) may still hold one:
# the pattern narrows it to `Mapping[Any, Any]` or `Sequence[Any]`, so the captured values are
# unknown rather than never there, and reading a mapping key reports nothing.
from collections.abc import Iterable
from typing import reveal_type


def on_object(value: object) -> None:
    match value:
        case [first, second]:
            reveal_type(first)  # E: revealed type: Unknown
        case {"name": str() as name}:
            reveal_type(name)  # E: revealed type: str


def on_iterable(items: Iterable[int]) -> None:
    match items:
        case [head, *_]:
            reveal_type(head)  # E: revealed type: Unknown
        case {"k": v}:
            reveal_type(v)  # E: revealed type: Unknown

