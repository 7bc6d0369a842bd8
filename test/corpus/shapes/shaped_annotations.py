# `Shaped[T, "..."]` inside a `@shape_vars` declaration attaches the string's shape to the
# written type: as the shape argument of a shaped-array class, as one dimension of `int`, or
# as the shape of an integer tuple (or explicit `Any`) when the two agree.
from typing import Any, Callable, Literal, reveal_type

from dimkits import IntTuple, IntVar, Shaped, shape_vars, shaped_array


@shaped_array(shape="S")
class Tensor[S]: ...


@shaped_array(shape="S")
class Typed[D, S]: ...


@shape_vars("M, N")
def classes(
    a: Shaped[Tensor, "[M, N]"],
    c: Shaped[Typed[float], "[M, 4]"],
    d: Shaped[list, "int"],
) -> None:
    reveal_type(a)  # E: revealed type: Tensor[[M, N]]
    reveal_type(c)  # E: revealed type: Typed[float, [M, 4]]
    reveal_type(d)  # E: revealed type: list[int]


@shape_vars("M, N")
def dimensions(
    a: Shaped[int, "N + 1"],
    b: Shaped[int, "[N]"],  # E: list
) -> None:
    reveal_type(a)  # E: revealed type: Int[N + 1]
    reveal_type(b)  # E: revealed type: int


@shape_vars("M, N")
def carriers(
    a: Shaped[tuple[int, int], "[M, N]"],
    b: Shaped[Any, "[M, N]"],
    c: Shaped[tuple[Literal[2], int], "[3, N]"],  # E: `Shaped` tuple `tuple[Literal[2], int]` does not agree with its shape `IntTuple[3, N]`
    d: Shaped[tuple[Literal[2], int], "[2, N]"],
    e: Shaped[tuple[int, int, int], "[M, N]"],  # E: does not agree with its shape
) -> None:
    reveal_type(a)  # E: revealed type: IntTuple[M, N]
    reveal_type(b)  # E: revealed type: IntTuple[M, N]
    reveal_type(c)  # E: revealed type: tuple[Literal[2], int]
    reveal_type(d)  # E: revealed type: IntTuple[2, N]


@shape_vars("M, *Rest")
def variadic(
    a: Shaped[tuple[int, *tuple[int, ...]], "[M, *Rest]"],
    b: Shaped[tuple[int, int, int], "[M, *Rest]"],  # E: does not agree with its shape
) -> None:
    reveal_type(a)  # E: revealed type: IntTuple[M, *Rest]


@shape_vars("M")
def others(
    a: Shaped[str, "[M]"],
    b: Shaped[Callable[[], int], "[M]"],  # E: `Shaped` needs a class, an integer tuple, or `Any`, got `() -> int`
    c: Shaped[tuple[int], "str"],  # E: A `Shaped` shape must be a list of dimensions, a variadic shape, or a shape function call, got `str`
) -> None:
    reveal_type(a)  # E: revealed type: str
    reveal_type(c)  # E: revealed type: tuple[int]


@shaped_array(shape="S")
class Leading[S, D]: ...


# A base already written with a shape has that shape replaced, in the position it was written.
@shape_vars("M")
def reshaped(
    a: Shaped[Tensor[[3]], "[M]"],
    b: Shaped[Typed[float, [3]], "[M, 2]"],
    c: Shaped[Leading[[3], str], "[M]"],
) -> None:
    reveal_type(a)  # E: revealed type: Tensor[[M]]
    reveal_type(b)  # E: revealed type: Typed[float, [M, 2]]
    reveal_type(c)  # E: revealed type: Leading[[M], str]


def outside(a: Shaped[Tensor, "[2]"]) -> None:
    # Outside a declaration the subscript is an ordinary one.
    reveal_type(a)  # E: revealed type: Unknown


# Dimensions declared on a class are its type parameters, after its own.
@shape_vars("N")
class Layer:
    def forward(self, x: Shaped[Tensor, "[N]"]) -> Shaped[Tensor, "[N]"]: ...


@shape_vars("M")
class Clashing[M: IntVar]: ...  # E: `M` is declared by `@shape_vars` and is already a type parameter of this definition


def layers(any_size: Layer, four: Layer[4], t3: Tensor[[3]], t4: Tensor[[4]]) -> None:
    reveal_type(any_size.forward(t3))  # E: revealed type: Tensor[[int]]
    reveal_type(four.forward(t4))  # E: revealed type: Tensor[[4]]
    four.forward(t3)  # E: is not assignable to parameter `x`


class Triple[A, B, S: IntTuple]: ...


type Same[A, S: IntTuple] = Triple[A, A, S]
type Fixed[S: IntTuple] = Triple[int, str, S]


# Through a generic alias the shape is the alias's last argument.
@shape_vars("N")
def aliases(a: Shaped[Same[int], "[N]"], b: Shaped[Fixed, "[N, 2]"]) -> None:
    reveal_type(a)  # E: revealed type: Triple[int, int, [N]]
    reveal_type(b)  # E: revealed type: Triple[int, str, [N, 2]]


# Inside a declaration, a `Shaped` without its shape string is refused like one with too many
# arguments or a shape that is not a string; the string must be one literal that parses. Outside
# a declaration it stays an ordinary subscript.
@shape_vars("M")
def misused(
    a: Shaped[Tensor],  # E: `Shaped` takes a type and a shape string
    b: Shaped[Tensor, "[M]", "x"],  # E: `Shaped` takes a type and a shape string
    c: Shaped[Tensor, 3],  # E: `Shaped` takes a type and a shape string
    d: Shaped[Tensor, "[M" ", 2]"],  # E: must be a single string literal, not several concatenated ones
    e: Shaped[Tensor, "[M,"],  # E: Could not parse `Shaped` shape string
) -> None: ...


def misused_outside(a: Shaped[Tensor]) -> None: ...
