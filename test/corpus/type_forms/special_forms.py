# Special forms in annotations: `Optional`, `Union`, `Callable`, `type[...]`, `Annotated`.
from typing import Annotated, Callable, Optional, Union, reveal_type


class Base:
    pass


def forms(
    a: Optional[int],
    b: Union[int, str],
    c: Callable[[int, str], bool],
    d: type[Base],
    e: Annotated[int, "meta"],
    f: Callable[..., None],
) -> None:
    reveal_type(a)  # E: revealed type: int | None
    reveal_type(b)  # E: revealed type: int | str
    reveal_type(c)  # E: revealed type: (int, str) -> bool
    reveal_type(d)  # E: revealed type: type[Base]
    reveal_type(e)  # E: revealed type: int
    reveal_type(f)  # E: revealed type: (...) -> None
    reveal_type(d())  # E: revealed type: Base

