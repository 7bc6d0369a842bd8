# The second argument of `isinstance` and `issubclass` must work as a class test at run time.
from typing import NewType, Protocol, TypedDict, runtime_checkable

UserId = NewType("UserId", int)


class Closeable(Protocol):
    def close(self) -> None: ...


@runtime_checkable
class Sized(Protocol):
    def __len__(self) -> int: ...


class Movie(TypedDict):
    title: str


def tests(x: object, cls: type) -> None:
    isinstance(x, int)
    isinstance(x, (int, str))
    isinstance(x, int | str)
    isinstance(x, Sized)
    isinstance(x, list[int])  # E: Expected class object, got parameterized generic type
    isinstance(x, UserId)  # E: NewType `UserId` not allowed in isinstance()
    isinstance(x, Closeable)  # E: Protocol `Closeable` is not decorated with @runtime_checkable
    isinstance(x, Movie)  # E: TypedDict `Movie` not allowed as second argument to isinstance()
    issubclass(cls, int)
