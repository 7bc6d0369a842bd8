# When no overload fits, the error names the closest one (fewest errors, the first of those
# on a tie) and gives its errors as they were when it was tried: types as that overload had
# solved them, arguments inferred against its parameters (lambdas, displays).
from typing import Callable, TypeVar, overload

T = TypeVar("T")


@overload
def pair(x: int, y: int, z: int) -> int: ...
@overload
def pair(x: str, y: str, z: int) -> str: ...
def pair(x: int | str, y: int | str, z: int) -> int | str:
    return x


def several(b: bytes) -> None:
    # The second overload misses once, the first twice.
    # E: No matching overload found for function `pair` called with arguments: (bytes,
    #  Literal['a'], Literal[1])\n  Possible overloads:\n    (x: int, y: int, z: int) ->
    #  int\n    (x: str, y: str, z: int) -> str [closest match]\n  Argument `bytes` is not
    #  assignable to parameter `x` with type `str` in function `pair`
    pair(b, "a", 1)
    # A tie: the first one.
    # E: No matching overload found for function `pair` called with arguments: (bytes, bytes,
    #  Literal[1])\n  Possible overloads:\n    (x: int, y: int, z: int) -> int [closest
    #  match]\n    (x: str, y: str, z: int) -> str\n  Argument `bytes` is not assignable to
    #  parameter `x` with type `int` in function `pair`\n  Argument `bytes` is not assignable
    #  to parameter `y` with type `int` in function `pair`
    pair(b, b, 1)


@overload
def same(x: T, y: list[T]) -> T: ...
@overload
def same(x: T, y: set[T]) -> T: ...
def same(x: object, y: object) -> object:
    return x


def generic(names: list[str]) -> None:
    # Each overload solves its own `T`: the message prints it as the closest one had solved it
    # when it checked the argument.
    # E: No matching overload found for function `same` called with arguments: (Literal[1],
    #  list[str])\n  Possible overloads:\n    (x: T, y: list[T]) -> T [closest match]\n    (x:
    #  T, y: set[T]) -> T\n  Argument `list[str]` is not assignable to parameter `y` with type
    #  `list[int | str]` in function `same`
    same(1, names)
    # E: No matching overload found for function `same` called with arguments: (Literal[1],
    #  set[str])\n  Possible overloads:\n    (x: T, y: list[T]) -> T [closest match]\n    (x:
    #  T, y: set[T]) -> T\n  Argument `set[str]` is not assignable to parameter `y` with type
    #  `list[int]` in function `same`
    same(1, {"a"})


@overload
def apply(f: Callable[[int], int], n: int) -> int: ...
@overload
def apply(f: Callable[[str], str], n: str) -> str: ...
def apply(f: Callable[..., object], n: object) -> object:
    return f(n)


def lambdas() -> None:
    # The lambda is inferred against each overload's parameter in turn.
    # E: `+` is not supported between `str` and `Literal[1]`\n  No matching overload found for
    #  function `str.__add__` called with arguments: (Literal[1])\n  Possible
    #  overloads:\n    (value: LiteralString, /) -> LiteralString\n    (value: str, /) -> str
    #  [closest match]\n  `+` is not supported between `str` and `Literal[1]`
    apply(lambda x: x + 1, "a")
    # E: Object of class `int` has no attribute `upper`
    apply(lambda x: x.upper(), 1)


@overload
def total(xs: list[int], scale: int) -> int: ...
@overload
def total(xs: dict[str, int], scale: str) -> str: ...
def total(xs: object, scale: object) -> object:
    return scale


def displays() -> None:
    # The displays are inferred with each overload's parameter as context.
    # E: No matching overload found for function `total` called with arguments: (list[str],
    #  Literal[1])\n  Possible overloads:\n    (xs: list[int], scale: int) -> int [closest
    #  match]\n    (xs: dict[str, int], scale: str) -> str\n  Argument `list[str]` is not
    #  assignable to parameter `xs` with type `list[int]` in function `total`
    total(["a"], 1)
    # E: No matching overload found for function `total` called with arguments: (dict[str, str],
    #  Literal['s'])\n  Possible overloads:\n    (xs: list[int], scale: int) -> int\n    (xs:
    #  dict[str, int], scale: str) -> str [closest match]\n  Argument `dict[str, str]` is not
    #  assignable to parameter `xs` with type `dict[str, int]` in function `total`
    total({"a": "b"}, "s")
    # E: No matching overload found for function `total` called with arguments: (list[int],
    #  Literal['s'])\n  Possible overloads:\n    (xs: list[int], scale: int) -> int [closest
    #  match]\n    (xs: dict[str, int], scale: str) -> str\n  Argument `Literal['s']` is not
    #  assignable to parameter `scale` with type `int` in function `total`
    total([1], "s")


@overload
def run(f: Callable[[], int], n: int) -> int: ...
@overload
def run(f: Callable[[], str], n: str) -> str: ...
def run(f: Callable[[], object], n: object) -> object:
    return f()


def lambda_results() -> None:
    # The lambda's result is checked against each overload's return type.
    # E: No matching overload found for function `run` called with arguments: (() ->
    #  Literal[b'x'], Literal[1])\n  Possible overloads:\n    (f: () -> int, n: int) -> int
    #  [closest match]\n    (f: () -> str, n: str) -> str\n  Argument `() -> Literal[b'x']` is
    #  not assignable to parameter `f` with type `() -> int` in function `run`
    run(lambda: b"x", 1)
    # E: No matching overload found for function `run` called with arguments: (() -> list[int],
    #  Literal['a'])\n  Possible overloads:\n    (f: () -> int, n: int) -> int\n    (f: () ->
    #  str, n: str) -> str [closest match]\n  Argument `() -> list[int]` is not assignable to
    #  parameter `f` with type `() -> str` in function `run`
    run(lambda: [1], "a")
