# A class passed where a callable is wanted is its constructor signature: `__init__`'s
# parameters returning the instance (or what an annotated `self` says), a `__new__` that makes
# something else, or a metaclass `__call__`. Overloads stay overloads, one per signature with its
# own return; the class's type parameters become the callable's own.
from typing import Any, Callable, Generic, NoReturn, Self, TypeVar, assert_type, overload, reveal_type

T = TypeVar("T")


def accepts_callable[**P, R](cb: Callable[P, R]) -> Callable[P, R]:
    return cb


class Plain:
    def __init__(self, x: int) -> None: ...


class NewOther:
    def __new__(cls, x: int) -> int: ...


class Meta(type):
    def __call__(cls) -> NoReturn:
        raise NotImplementedError


class Unconstructable(metaclass=Meta):
    def __new__(cls, *args: Any, **kwargs: Any) -> Self: ...


reveal_type(accepts_callable(Plain))  # E: revealed type: (x: int) -> Plain
reveal_type(accepts_callable(NewOther))  # E: revealed type: (x: int) -> int
reveal_type(accepts_callable(Unconstructable))  # E: revealed type: () -> NoReturn


class Overloaded:
    @overload
    def __init__(self, x: int) -> None: ...
    @overload
    def __init__(self, x: str) -> None: ...
    def __init__(self, x: int | str) -> None: ...


r1 = accepts_callable(Overloaded)
assert_type(r1(1), Overloaded)
assert_type(r1(""), Overloaded)
r1(b"")  # E: No matching overload found


class SelfAnnotated(Generic[T]):
    @overload
    def __init__(self: "SelfAnnotated[int]", x: int) -> None: ...
    @overload
    def __init__(self: "SelfAnnotated[str]", x: str) -> None: ...
    def __init__(self, x: int | str) -> None: ...


r2 = accepts_callable(SelfAnnotated)
assert_type(r2(0), SelfAnnotated[int])
assert_type(r2(""), SelfAnnotated[str])


class NewOverloads:
    @overload
    def __new__(cls, x: int) -> int: ...
    @overload
    def __new__(cls, x: str) -> str: ...
    def __new__(cls, x: int | str) -> Any: ...


r3 = accepts_callable(NewOverloads)
assert_type(r3(1), int)
assert_type(r3(""), str)


class OneGeneric(Generic[T]):
    @overload
    def __init__(self: "OneGeneric[int]") -> None: ...
    @overload
    def __init__(self, x: T) -> None: ...
    def __init__(self, x: object = None) -> None: ...


r4 = accepts_callable(OneGeneric)
assert_type(r4(), OneGeneric[int])
assert_type(r4(b""), OneGeneric[bytes])


class Scoped[U]:
    def __init__[V](self, x: U, y: list[V], z: V) -> None: ...


r5 = accepts_callable(Scoped)
reveal_type(r5)  # E: revealed type: [U, V](x: U, y: list[V], z: V) -> Scoped[U]
assert_type(r5(1, [""], ""), Scoped[int])


class SameTwice(Generic[T]):
    def __new__(cls, x: list[T], y: list[T]) -> Self: ...


class SameTwiceInit:
    def __init__(self, x: list[T], y: list[T]) -> None: ...


r6 = accepts_callable(SameTwice)
assert_type(r6([""], [""]), SameTwice[str])
r6([1], [""])  # E: Argument `list[str]` is not assignable to parameter `y` with type `list[int]`
r7 = accepts_callable(SameTwiceInit)
assert_type(r7([""], [""]), SameTwiceInit)
r7([1], [""])  # E: Argument `list[str]` is not assignable to parameter `y` with type `list[int]`
