# The class of a class pattern is tested as `isinstance` tests its class argument: a TypedDict,
# a NewType or a protocol that is not runtime-checkable cannot be matched against at run time.
from typing import NewType, Protocol, TypedDict, runtime_checkable


class Movie(TypedDict):
    title: str


class Plain(Protocol):
    def close(self) -> None: ...


@runtime_checkable
class Closable(Protocol):
    def close(self) -> None: ...


UserId = NewType("UserId", int)


def classify(x: object) -> None:
    match x:
        case Movie():  # E: TypedDict `Movie` not allowed as second argument to isinstance()
            pass
        case Plain():  # E: Protocol `Plain` is not decorated with @runtime_checkable and cannot be used with isinstance()
            pass
        case UserId():  # E: NewType `UserId` not allowed in isinstance()
            pass
        case Closable():
            pass
        case int() | str():
            pass
        case _:
            pass
