# The arguments of `tuple[...]`: a trailing `...`, and at most one unpacked part of unknown length.
from typing import reveal_type


def f[*Ts](
    a: tuple[int, ...],
    b: tuple[()],
    c: tuple[int, *tuple[str, bytes]],
    d: tuple[int, str, ...],  # E: Invalid position for `...`
    e: tuple[*tuple[int, ...], *tuple[str, ...]],  # E: Only one unbounded type is allowed to be unpacked
    g: tuple[Ts],  # E: `TypeVarTuple` must be unpacked
    h: tuple[*int],  # E: Expected a tuple or `TypeVarTuple`, got `int`
) -> None:
    reveal_type(a)  # E: revealed type: tuple[int, ...]
    reveal_type(b)  # E: revealed type: tuple[()]
    reveal_type(c)  # E: revealed type: tuple[int, str, bytes]
