# An argument typed by a type variable with constraints (`AnyStr`) matches an overloaded
# function one constraint at a time. When each case gives back what the variable stands for
# in it, the call gives back the variable (`AnyStr`, `list[AnyStr]`), so a function that
# returns it checks; arguments typed by the same variable take the same constraint together.
# Cases that give something else are joined as before.
from typing import AnyStr, overload, reveal_type


@overload
def conv(x: str) -> str: ...
@overload
def conv(x: bytes) -> bytes: ...
def conv(x: str | bytes) -> str | bytes:
    return x


@overload
def wrap(x: str) -> list[str]: ...
@overload
def wrap(x: bytes) -> list[bytes]: ...
def wrap(x: str | bytes) -> list[str] | list[bytes]:
    return [x] if isinstance(x, str) else [x]


@overload
def cat(a: str, b: str) -> str: ...
@overload
def cat(a: bytes, b: bytes) -> bytes: ...
def cat(a: str | bytes, b: str | bytes) -> str | bytes:
    return a


@overload
def size(x: str) -> int: ...
@overload
def size(x: bytes) -> float: ...
def size(x: str | bytes) -> int | float:
    return len(x)


def same(p: AnyStr, q: AnyStr) -> AnyStr:
    reveal_type(conv(p))  # E: revealed type: AnyStr
    reveal_type(wrap(p))  # E: revealed type: list[AnyStr]
    reveal_type(cat(p, q))  # E: revealed type: AnyStr
    reveal_type(size(p))  # E: revealed type: float | int
    return conv(p)


def wrong(p: AnyStr) -> str:
    return conv(p)  # E: Returned type `AnyStr` is not assignable to declared return type `str`
