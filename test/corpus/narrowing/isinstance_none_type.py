# `isinstance(x, type(None))` narrows to `None` itself, so later `is None` tests apply to it.
from typing import reveal_type


class Q: ...


def f(x: int | None, y: object, z: Q | None | int) -> None:
    if isinstance(x, type(None)):
        reveal_type(x)  # E: revealed type: None
        return
    reveal_type(x)  # E: revealed type: int
    if isinstance(y, (type(None), int)):
        reveal_type(y)  # E: revealed type: int | None
        if y is not None:
            reveal_type(y)  # E: revealed type: int
    if not isinstance(z, (type(None), Q)):
        reveal_type(z)  # E: revealed type: int
    else:
        reveal_type(z)  # E: revealed type: Q | None
