# A type variable that is a member of a union is no unrelated member: `isinstance` and
# truthiness keep it (intersected with the class tested) and take away only `None`.
from typing import AnyStr, Optional, TypeVar, reveal_type

T = TypeVar("T")


def text(x: Optional[AnyStr], d: AnyStr) -> AnyStr:
    if isinstance(x, str):
        reveal_type(x)  # E: revealed type: str & AnyStr
    if isinstance(x, (str, bytes)):
        reveal_type(x)  # E: revealed type: AnyStr
    else:
        reveal_type(x)  # E: revealed type: None
    if not x:
        return d
    reveal_type(x)  # E: revealed type: AnyStr
    return x


def plain(x: T | None, y: T | int) -> T:
    if isinstance(x, int):
        reveal_type(x)  # E: revealed type: int & T
    if isinstance(y, str):
        # `int` has nothing to do with `str`; the type variable may be one.
        reveal_type(y)  # E: revealed type: str & T
    if x is None:
        raise ValueError
    return x
