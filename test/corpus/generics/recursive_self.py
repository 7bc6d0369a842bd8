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
