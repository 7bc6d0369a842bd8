# An overloaded method whose signatures are meant for different specializations of its class
# (through the type of `self`) is compared with a protocol member only through the signatures
# that accept the object it is bound to.
from typing import Any, Protocol, overload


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
