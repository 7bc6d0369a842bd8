# The second argument of `isinstance` and `issubclass` must work as a class test at run time.
import typing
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


# Special forms written as values: the ones that also name a runtime class test pass, the rest
# cannot be used as a class test.
def special_forms(x: object, cls: type) -> None:
    isinstance(x, typing.Callable)
    isinstance(x, typing.Generic)
    isinstance(x, typing.Protocol)
    isinstance(x, typing.Tuple)
    isinstance(x, typing.Type)
    isinstance(x, typing.Union)
    issubclass(cls, typing.Callable)
    isinstance(x, (int, typing.Callable))
    isinstance(x, typing.Literal)  # E: Expected class object, got special form `Literal`
    isinstance(x, typing.Optional)  # E: Expected class object, got special form `Optional`
    isinstance(x, typing.Final)  # E: Expected class object, got special form `Final`
    issubclass(cls, typing.ClassVar)  # E: Expected class object, got special form `ClassVar`
    isinstance(x, (int, typing.Literal))  # E: Expected class object, got special form `Literal`
