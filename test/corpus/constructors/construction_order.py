# Calling a class runs the metaclass's own `__call__`, then `__new__`, then `__init__`; a step
# whose result is not an instance of the class decides the call's type.
from typing import Any, Self, TypeVar, reveal_type

T = TypeVar("T")


class Meta(type):
    def __call__(cls, *args: Any, **kwargs: Any) -> int: ...


class ViaMeta(metaclass=Meta):
    def __init__(self, x: str) -> None: ...


class SameMeta(type):
    def __call__(cls: type[T], *args: Any, **kwargs: Any) -> T: ...


class KeepsInit(metaclass=SameMeta):
    def __init__(self, x: str) -> None: ...


class NewInt:
    def __new__(cls) -> int: ...

    def __init__(self, x: str) -> None: ...


class NewAny:
    def __new__(cls) -> Any: ...


class NewSelf:
    def __new__(cls, x: int) -> Self: ...

    def __init__(self, x: str) -> None: ...


class OnlyNew:
    def __new__(cls, x: int) -> Self: ...


class Neither: ...


def calls() -> None:
    reveal_type(ViaMeta())  # E: revealed type: int
    reveal_type(KeepsInit("a"))  # E: revealed type: KeepsInit
    KeepsInit(1)  # E: Argument `Literal[1]` is not assignable to parameter `x` with type `str`
    reveal_type(NewInt())  # E: revealed type: int
    reveal_type(NewAny())  # E: revealed type: Any
    # `__new__` fails, so the errors of `__init__` are not shown.
    NewSelf("a")  # E: Argument `Literal['a']` is not assignable to parameter `x` with type `int`
    reveal_type(OnlyNew(1))  # E: revealed type: OnlyNew
    OnlyNew("a")  # E: Argument `Literal['a']` is not assignable to parameter `x` with type `int`
    Neither(1)  # E: Expected 0 positional arguments, got 1


class Factory:
    def __new__(cls) -> int: ...

    # In a class method, `cls()` is `Self` whatever `__new__` returns.
    @classmethod
    def make(cls) -> Self:
        return cls()
