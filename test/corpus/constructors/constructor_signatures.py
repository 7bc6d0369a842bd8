# A class is called through its constructor: `__init__` gives the parameters, a `__new__` that
# makes something else is the whole story, a metaclass `__call__` decides first, an annotated
# `self` is what the call makes, and with both `__new__` and `__init__` a call must fit both.
# The type parameters of a generic class are solved from the arguments.
from typing import Any, Generic, TypeVar, reveal_type

T = TypeVar("T")
U = TypeVar("U")


class Init:
    def __init__(self, x: int) -> None: ...


class New:
    def __new__(cls) -> int: ...

    def __init__(self, x: int) -> None: ...


class Empty: ...


class M(type):
    def __call__(cls, *a: Any) -> int: ...


class Meta(metaclass=M): ...


class SelfAnnotated(Generic[T]):
    def __init__(self: "SelfAnnotated[int]") -> None: ...


class Both:
    def __new__(cls, x: int) -> "Both": ...

    def __init__(self, x: object) -> None: ...


reveal_type(Init(1))  # E: revealed type: Init
Init("a")  # E: Argument `Literal['a']` is not assignable to parameter `x` with type `int`
reveal_type(New())  # E: revealed type: int
reveal_type(Empty())  # E: revealed type: Empty
reveal_type(Meta(1, "a"))  # E: revealed type: int
reveal_type(SelfAnnotated())  # E: revealed type: SelfAnnotated[int]
reveal_type(Both(1))  # E: revealed type: Both
Both("a")  # E: Argument `Literal['a']` is not assignable to parameter `x` with type `int`


class Box(Generic[T]):
    def __init__(self, x: T) -> None: ...


class Unsolved(Generic[T]):
    def __init__(self) -> None: ...


class Extra(Generic[T]):
    def __init__(self, x: T, y: U) -> None: ...


reveal_type(Box(1))  # E: revealed type: Box[int]
# A class parameter the parameters never mention cannot be solved: its gradual form.
reveal_type(Unsolved())  # E: revealed type: Unsolved[Unknown]
reveal_type(Extra(1, "a"))  # E: revealed type: Extra[int]
