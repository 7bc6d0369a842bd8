# GraphQL resolvers: the module is named `test` because `test.decorator_1` is a root
# decorator whose returned class's `test.decorator_2` methods are read as its fields.
from typing import Callable, TypeVar

F = TypeVar("F", bound=Callable[..., object])


def decorator_1(f: F) -> F:
    return f


def decorator_2(f: F) -> F:
    return f


class User:
    @decorator_2
    def name(self) -> str:
        return "n"

    def plain(self) -> int:
        return 1


@decorator_1
def user() -> User:
    return User()


@decorator_1
def users() -> list[User] | None:
    return [User()]


@decorator_1
def count() -> int:
    return 1


def undecorated() -> User:
    return User()
