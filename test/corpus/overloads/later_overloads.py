# The first overload that accepts the arguments is chosen, unless a later one that also accepts
# them still has a say: an argument whose type is or holds Any leaves the call ambiguous (its
# result is Any) when the overloads' results are not equivalent, and an unpacked argument of
# unknown length prefers the overloads that take `*args` or `**kwargs`.
from typing import Any, overload, reveal_type


@overload
def convert(x: int) -> int: ...
@overload
def convert(x: str) -> str: ...
@overload
def convert(x: object) -> bytes: ...
def convert(x: object) -> object:
    return x


def plain_arguments(i: int, s: str, f: float) -> None:
    reveal_type(convert(i))  # E: revealed type: int
    reveal_type(convert(s))  # E: revealed type: str
    reveal_type(convert(f))  # E: revealed type: bytes


def any_argument(a: Any) -> None:
    # Every overload accepts Any, and their results differ.
    reveal_type(convert(a))  # E: revealed type: Unknown


@overload
def show(x: object, y: Any) -> int: ...
@overload
def show(x: str, y: int) -> str: ...
def show(x: object, y: Any) -> object:
    return x


class Box:
    @overload
    def pair(self, x: object, y: int) -> int: ...
    @overload
    def pair(self, x: object, y: str) -> str: ...
    def pair(self, x: object, y: object) -> object:
        return x


def any_taken_as_object(a: Any, i: int, box: Box) -> None:
    # An Any that the first overload takes as `object` (or Any) fits it however it is
    # materialized: the first overload stays the choice.
    reveal_type(show(a, a))  # E: revealed type: int
    reveal_type(show(y=a, x=a))  # E: revealed type: int
    reveal_type(box.pair(a, i))  # E: revealed type: int
    # The second argument is what the overloads disagree on.
    reveal_type(box.pair(i, a))  # E: revealed type: Unknown


@overload
def text(x: list[int]) -> int: ...
@overload
def text(x: Any) -> str: ...
def text(x: object) -> object:
    return x


def held_any(xs: list[Any], a: Any) -> None:
    # A parameter declared Any takes every materialization of a type holding Any.
    reveal_type(show(a, xs))  # E: revealed type: int
    # Materialized, the list fits only the second overload; the results differ.
    reveal_type(text(xs))  # E: revealed type: Unknown


@overload
def first(x: list[int]) -> int: ...
@overload
def first(x: list[str]) -> str: ...
def first(x: list[Any]) -> object:
    return x[0]


def holding_any(xs: list[Any], a: Any, i: int) -> None:
    # A type holding Any fits both.
    reveal_type(first(xs))  # E: revealed type: Unknown
    # So does a list display, inferred for each overload, with an element of type Any.
    reveal_type(first([a]))  # E: revealed type: Unknown
    reveal_type(first([i]))  # E: revealed type: int


@overload
def count(x: int) -> int: ...
@overload
def count(x: int, *rest: int) -> str: ...
def count(x: int, *rest: int) -> object:
    return x


@overload
def named(*, x: int) -> int: ...
@overload
def named(*, x: int, **rest: int) -> str: ...
def named(**kwargs: int) -> object:
    return kwargs


def unpacked(nums: list[int], one: tuple[int], table: dict[str, int]) -> None:
    # A list may hold any number of items: the overload taking `*rest` is preferred.
    reveal_type(count(*nums))  # E: revealed type: str
    # A tuple of one item fits the first.
    reveal_type(count(*one))  # E: revealed type: int
    reveal_type(named(**table))  # E: revealed type: str


@overload
def widen(x: int) -> int: ...
@overload
def widen(x: str) -> int | Any: ...
def widen(x: object) -> Any:
    return x


@overload
def example(x: list[int], y: int) -> int: ...
@overload
def example(x: list[str], y: str) -> int: ...
@overload
def example(x: int, y: int) -> list[int]: ...
def example(x: object, y: object) -> object:
    return x


def gradual_results(a: Any, xs: list[Any]) -> None:
    # Results decide only when they are equivalent: `int | Any` holds every `int`, but it is
    # not the same type, so the call is ambiguous.
    reveal_type(widen(a))  # E: revealed type: Unknown
    reveal_type(sum(a))  # E: revealed type: Unknown
    # Two overloads are left, and both give `int`.
    reveal_type(example(xs, a))  # E: revealed type: int
    reveal_type(example(a, 1))  # E: revealed type: Unknown
