# A class registered with `@shaped_array` reads its shape argument from annotations, as does
# `IntTuple[...]`; a malformed shape argument is reported once, and the shape must be declared by
# a `TypeVar` or `IntVar` parameter. Checked against a small stand-in of the companion package.
from typing import reveal_type

from dimkits import Elements, IntTuple, IntVar, shaped_array


@shaped_array(shape="S")
class Tensor[S]: ...


def f[N: IntVar](a: Tensor[[2, N]], b: IntTuple[N, 3]) -> None:
    reveal_type(a)  # E: revealed type: Tensor[[2, N]]
    reveal_type(b)  # E: revealed type: IntTuple[N, 3]


def g1(a: Tensor[[2, -3]]) -> None: ...  # E: Tensor shape dimension must be non-negative, got -3
def g2(a: Tensor[[2 @ 3]]) -> None: ...  # E: Unsupported operator `@` in tensor shape dimension
def g3(a: Tensor[[abs(x=1)]]) -> None: ...  # E: `abs` requires exactly one positional integer argument
def g4(a: IntTuple[[1]]) -> None: ...  # E: Tensor shape dimensions must be integer literals, string literals, type variables, or expressions, got `list[int]`
def g5(a: IntTuple[IntVar[1, 2]]) -> None: ...  # E: Expected 1 argument for `IntVar`, got 2
def g6(a: IntTuple[*Elements[1, 2]]) -> None: ...  # E: Expected 1 type argument for `Elements`, got 2


@shaped_array(shape="P")  # E: Shape parameter `P` must be a `TypeVar` or `IntVar`, got `ParamSpec`
class A[**P]: ...


@shaped_array(shape="S")
class B[S]: ...

# --- dimkits/__init__.pyi
from typing import Any, Callable, TypeVar

_F = TypeVar("_F")


class Int: ...


class IntTuple: ...


class IntVar: ...


class Elements: ...


def shaped_array(shape: str, builtin_indexing: bool = False) -> Callable[[_F], _F]: ...
