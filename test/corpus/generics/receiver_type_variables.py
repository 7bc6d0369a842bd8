# A method whose receiver is annotated with its own type variable has that variable fixed by the
# receiver: later arguments are checked against it and never widen it.
from typing import Self, TypeVar, overload, reveal_type

T = TypeVar("T")


class C:
    def same(self: T, other: T) -> T:
        return other

    def gather(self: T, *others: T) -> list[T]:
        return [self, *others]

    @classmethod
    def make(cls: type[T], value: T) -> T:
        return value

    def plain(self, other: Self) -> Self:
        return other


class D(C): ...


reveal_type(C().same(D()))  # E: revealed type: C
reveal_type(D().same(D()))  # E: revealed type: D
C().same(1)  # E: Argument `Literal[1]` is not assignable to parameter `other` with type `C`
D().same(C())  # E: Argument `C` is not assignable to parameter `other` with type `D`
reveal_type(C().gather(D(), C()))  # E: revealed type: list[C]
C().gather(C(), "a")  # E: Argument `Literal['a']` is not assignable to parameter `*others` with type `C`
reveal_type(D.make(D()))  # E: revealed type: D
D.make(C())  # E: Argument `C` is not assignable to parameter `value` with type `D`
D().plain(C())  # E: Argument `C` is not assignable to parameter `other` with type `D`


# Inside the class the receiver `self` is `Self`, which then fixes the variable.
class Node:
    def merge(self: T, other: T) -> T:
        return other

    def use(self, other: "Node") -> None:
        reveal_type(self.merge(self))  # E: revealed type: Self@Node
        # E: Argument `Node` is not assignable to parameter `other` with type `Self@Node`
        self.merge(other)
        reveal_type(other.merge(self))  # E: revealed type: Node


# A type variable the receiver does not fill on its own is still solved by every argument.
def pick[S](a: S, b: S) -> S:
    return a


reveal_type(pick(C(), 1))  # E: revealed type: C | int


# So does each signature of an overloaded method.
class O:
    @overload
    def m(self: T, x: T) -> T: ...
    @overload
    def m(self: T, x: str) -> str: ...
    def m(self, x: object) -> object:
        return x


reveal_type(O().m(O()))  # E: revealed type: O
reveal_type(O().m("a"))  # E: revealed type: str
O().m(1)  # E: No matching overload found for function `O.m`


# Read through a receiver, such a method already has the variable fixed to the receiver's type,
# as a method using `Self` has; only its other type parameters are left to the call.
S = TypeVar("S", bound="Base")
U = TypeVar("U")


class Base:
    def pair(self: S, x: U) -> tuple[S, U]: ...
    @classmethod
    def build(cls: type[S], x: U) -> tuple[S, U]: ...
    def me(self: S) -> S: ...
    def pair_self(self, x: U) -> tuple[Self, U]: ...


class Derived(Base): ...


reveal_type(Derived().pair)  # E: revealed type: [U](x: U) -> tuple[Derived, U]
reveal_type(Derived.build)  # E: revealed type: [U](x: U) -> tuple[Derived, U]
reveal_type(Derived().build)  # E: revealed type: [U](x: U) -> tuple[Derived, U]
reveal_type(Derived().me)  # E: revealed type: () -> Derived
reveal_type(Derived().pair_self)  # E: revealed type: [U](x: U) -> tuple[Derived, U]
reveal_type(Derived().pair(1))  # E: revealed type: tuple[Derived, int]
reveal_type(Derived.build(""))  # E: revealed type: tuple[Derived, str]
# Read from the class, the method is not bound and the receiver is still to be given.
reveal_type(Derived.me)  # E: revealed type: [S: Base](self: S) -> S


def through_variable(b: S) -> S:
    reveal_type(b.me)  # E: revealed type: () -> S
    return b.me()


class Holder[V]:
    def unwrap(self: "Holder[U]") -> U: ...
    @classmethod
    def wrap(cls: "type[Holder[U]]", v: U) -> "Holder[U]": ...


reveal_type(Holder[int]().unwrap)  # E: revealed type: () -> int
reveal_type(Holder[int].wrap)  # E: revealed type: (v: int) -> Holder[int]
# The bare generic class leaves its parameter to the call's arguments.
reveal_type(Holder.wrap)  # E: revealed type: [U](v: U) -> Holder[U]
reveal_type(Holder.wrap(1))  # E: revealed type: Holder[int]
