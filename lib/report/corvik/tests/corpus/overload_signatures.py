# A method call the checker narrows to one signature of an overloaded method names the method
# its chain exports.
from typing import overload


class P:
    @overload
    def get(self: "Sub") -> int: ...
    @overload
    def get(self) -> str: ...
    def get(self) -> int | str:
        return 1


class Sub(P):
    pass


def use(s: Sub, p: P) -> None:
    s.get()
    p.get()
    "a".upper()
