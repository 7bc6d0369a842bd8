# Decorators apply from the innermost to the outermost.
from typing import Any, Callable, TypeVar, reveal_type

T = TypeVar("T")


def to_str(f: Callable[..., int]) -> Callable[..., str]: ...


def identity(f: T) -> T:
    return f


def untyped(f):
    return f


def explicit_any(f) -> Any: ...


@to_str
def counted() -> int:
    return 1


@identity
def kept(x: int) -> int:
    return x


# The `untyped-function-decorator` report on this line is off by default; the decorator's
# inferred return type keeps the function's type.
@untyped
def obscured(x: int) -> int:
    return x


@explicit_any
def anything(x: int) -> int:
    return x


reveal_type(counted())  # E: revealed type: str
reveal_type(kept(1))  # E: revealed type: int
reveal_type(obscured(1))  # E: revealed type: int
reveal_type(anything)  # E: revealed type: Any
