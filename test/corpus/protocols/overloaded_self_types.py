# An overloaded method whose signatures are meant for different specializations of its class
# (through the type of `self`) is compared with a protocol member only through the signatures
# that accept the object it is bound to.
import secrets
from typing import Any, LiteralString, Protocol, overload, reveal_type


class Box[T]:
    @overload
    def get(self: "Box[int]", x: int) -> int: ...
    @overload
    def get(self: "Box[str]", x: str) -> str: ...
    def get(self, x: Any) -> Any:
        return x


class GetsInt(Protocol):
    def get(self, x: int) -> int: ...


class GetsStr(Protocol):
    def get(self, x: str) -> str: ...


def use(ints: Box[int], strs: Box[str], anything: Box[Any]) -> None:
    a: GetsInt = ints
    b: GetsStr = strs
    # E: `Box[str]` is not assignable to variable `c` with type `GetsInt`\n  `Box[str].get` has type
    #  `Overload[\n  (x: str) -> str\n]`, which is not assignable to `(x: int) -> int`
    c: GetsInt = strs
    # E: `Box[int]` is not assignable to variable `d` with type `GetsStr`
    d: GetsStr = ints
    # Both signatures accept `Box[Any]`: it keeps both and matches either protocol.
    e: GetsInt = anything
    f: GetsStr = anything


def pick(chars: str, literal: LiteralString) -> None:
    # `str.__getitem__` has an overload for `self: LiteralString` only; a plain `str` is a
    # sequence of `str`, so choosing from it gives `str`. Without a hint the solved element
    # of either is `str`; a `LiteralString` hint is met only by the literal one.
    reveal_type(secrets.choice(chars))  # E: revealed type: str
    reveal_type(secrets.choice(literal))  # E: revealed type: str
    x: LiteralString = secrets.choice(literal)
    y: LiteralString = secrets.choice(chars)  # E: `str` is not assignable to variable `y`


def generic[T](box: Box[T]) -> None:
    # With a type variable in the bound object no signature is ruled out.
    a: GetsInt = box
    b: GetsStr = box
