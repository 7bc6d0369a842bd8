# A loop target declared earlier keeps the narrower element type when it fits the
# declaration; an element of unknown type takes the declared type.
from typing import Any, reveal_type


def declared(xs: list[bool], anything: Any) -> None:
    n: int
    for n in xs:
        reveal_type(n)  # E: revealed type: bool
    m: int
    for m in anything:
        reveal_type(m)  # E: revealed type: int
