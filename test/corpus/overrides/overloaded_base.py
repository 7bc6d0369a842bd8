# A method that overrides an overloaded method must accept every call of each overload and
# give what that overload promises; overloads whose receiver type the subclass's instance
# cannot be are not asked of it.
from typing import Generic, TypeVar, overload

T = TypeVar("T")


class Base:
    @overload
    def f(self, x: int) -> int: ...
    @overload
    def f(self, x: str) -> str: ...
    def f(self, x: int | str) -> int | str:
        return x


class Unrelated(Base):
    def f(self, x: bytes) -> bytes:  # E: Class member `Unrelated.f` overrides parent class `Base` in an inconsistent manner
        return x


class OneOverloadOnly(Base):
    def f(self, x: int) -> int:  # E: Class member `OneOverloadOnly.f` overrides parent class `Base` in an inconsistent manner
        return x


class UnionReturn(Base):
    def f(self, x: int | str) -> int | str:  # E: Class member `UnionReturn.f` overrides parent class `Base` in an inconsistent manner
        return x


class WiderOverloads(Base):
    @overload
    def f(self, x: int) -> int: ...
    @overload
    def f(self, x: str) -> str: ...
    @overload
    def f(self, x: bytes) -> bytes: ...
    def f(self, x: int | str | bytes) -> int | str | bytes:
        return x


class MissingOverload(Base):
    @overload
    def f(self, x: int) -> int: ...  # E: Class member `MissingOverload.f` overrides parent class `Base` in an inconsistent manner
    @overload
    def f(self, x: bytes) -> bytes: ...
    def f(self, x: int | bytes) -> int | bytes:
        return x


class Box(Generic[T]):
    @overload
    def get(self: "Box[int]", x: int) -> int: ...
    @overload
    def get(self: "Box[str]", x: str) -> str: ...
    def get(self, x: object) -> object:
        return x


class IntBox(Box[int]):
    def get(self, x: int) -> int:
        return x


class BadIntBox(Box[int]):
    def get(self, x: int) -> str:  # E: Class member `BadIntBox.get` overrides parent class `Box` in an inconsistent manner
        return ""


# A generic overload's receiver is solved by the call, so it binds to every subclass: the
# override still has to serve it.
S = TypeVar("S", bound="Chained")


class Chained:
    @overload
    def f(self, x: int) -> int: ...
    @overload
    def f(self: S, x: str) -> S: ...
    def f(self, x: int | str) -> "int | Chained":
        return 1


class IntOnly(Chained):
    def f(self, x: int) -> int:  # E: Class member `IntOnly.f` overrides parent class `Chained` in an inconsistent manner
        return x
