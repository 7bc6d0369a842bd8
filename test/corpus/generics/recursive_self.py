# A method called on an instance whose type arguments mention the class's own type parameter
# (`A[list[T]]` inside `A[T]`) takes that instance as it is: the arguments are substituted
# into the method once.
from typing import Generic, Self, TypeVar, reveal_type

T = TypeVar("T")


class A(Generic[T]):
    def g(self) -> None: ...

    def same(self) -> Self:
        return self

    def first(self) -> T: ...

    def h(self, a: "A[list[T]]") -> None:
        a.g()
        reveal_type(a.same())  # E: revealed type: A[list[T]]
        reveal_type(a.first())  # E: revealed type: list[T]
        a.first().append(1)  # E: `Literal[1]` is not assignable to parameter `object` with type `T`

    def other_forms(self, a: "A[list[T]]", b: "A[A[T]]") -> None:
        A.g(a)
        bound = a.g
        bound()
        reveal_type(b.same())  # E: revealed type: A[A[T]]
        reveal_type(b.first())  # E: revealed type: A[T]


class B(A[T]):
    # Through a subclass: the inherited methods take the instance as it is too.
    def m(self, a: "B[list[T]]") -> None:
        a.g()
        reveal_type(a.first())  # E: revealed type: list[T]


class C(Generic[T]):
    def g(self: "C[T]") -> None: ...

    def h(self, a: "C[list[T]]") -> None:
        a.g()


class D[U]:
    def g(self) -> None: ...

    @property
    def p(self) -> U: ...

    def h(self, a: "D[list[U]]") -> None:
        a.g()
        reveal_type(a.p)  # E: revealed type: list[U]
