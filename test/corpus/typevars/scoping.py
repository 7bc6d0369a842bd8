# An old-style type variable needs a scope that binds it: a generic function, class or alias,
# or a callable type that it makes generic.
from typing import Callable, Generic, Iterable, TypeVar, assert_type, cast, reveal_type

T = TypeVar("T")

loose: T  # E: Type variable `T` is not in scope
identity_fn: Callable[[T], T]


def identity(v: T) -> T:
    return v


# A specialized generic that is called at module level has no value for an unbound variable.
made = list[T]()  # E: Type variable `T` is not in scope
alias_of_list = list[T]


def in_function(v: T) -> list[T]:
    return list[T]()


# The type argument of `cast` and `assert_type` is scoped as an annotation is: an unbound
# variable is reported and reads as unknown, not as the declaration itself, while a callable
# that mentions it is generic over it.
cast_to_list = cast(list[T], [])  # E: Type variable `T` is not in scope
reveal_type(cast_to_list)  # E: revealed type: list[Unknown]
cast_in_string = cast("list[T]", [])  # E: Type variable `T` is not in scope
cast_to_callable = cast(Callable[[T], T], None)
reveal_type(cast_to_callable)  # E: revealed type: [T](T) -> T
ints: list[int] = []
# E: Type variable `T` is not in scope
assert_type(ints, list[T])  # E: assert_type(list[int], list[Unknown]) failed


def casts_in_function(v: T) -> T:
    reveal_type(cast(list[T], []))  # E: revealed type: list[T]
    return v


# A parameter whose default names an earlier declaration is bound, default and all.
DefaultT = TypeVar("DefaultT", default=int)
FollowT = TypeVar("FollowT", default=DefaultT)


def follows(a: DefaultT, b: FollowT) -> FollowT:
    return b


loose_follow: FollowT  # E: Type variable `FollowT` is not in scope
# E: Type variable `T` is not in scope
loose_list: list[T] = []


# A class defined in a generic function cannot take the function's type variable as its own:
# naming it in the class's bases declares a new parameter that shadows the function's. The
# function's body itself may use it.
def makes_classes(x: T) -> None:
    kept: list[T] = [x]

    class OwnGeneric(Generic[T]): ...  # E: Type parameter `T` shadows a type parameter of the same name from an enclosing scope

    class OwnIterable(Iterable[T]): ...  # E: Type parameter `T` shadows a type parameter of the same name from an enclosing scope

    def nested(y: T) -> T:
        return y


S = TypeVar("S")


def makes_other_classes(x: T) -> None:
    class Unrelated(Iterable[S]): ...
