# `index_shape(S, I)` in a return annotation stands for the shape that indexing a value of
# shape `S` with an index of type `I` leaves; it is evaluated at each call.
from types import EllipsisType
from typing import Literal, reveal_type

from dimkits import IntTuple, index_shape


def first[S: IntTuple](x: S) -> tuple[index_shape(S, int)]: ...
def tail[S: IntTuple](x: S) -> tuple[index_shape(S, slice[Literal[1], None, None])]: ...
def two[S: IntTuple](x: S) -> tuple[index_shape(S, tuple[int, int])]: ...
def last[S: IntTuple](x: S) -> tuple[index_shape(S, tuple[EllipsisType, int])]: ...
def whole[S: IntTuple](x: S) -> tuple[index_shape(S, EllipsisType)]: ...


def use(cube: IntTuple[2, 3, 4], scalar: IntTuple[()], unknown: IntTuple) -> None:
    reveal_type(first(cube))  # E: revealed type: tuple[IntTuple[3, 4]]
    reveal_type(tail(cube))  # E: revealed type: tuple[IntTuple[1, 3, 4]]
    reveal_type(two(cube))  # E: revealed type: tuple[IntTuple[4]]
    reveal_type(last(cube))  # E: revealed type: tuple[IntTuple[2, 3]]
    reveal_type(whole(cube))  # E: revealed type: tuple[IntTuple[2, 3, 4]]
    first(scalar)  # E: Cannot evaluate type-level shape DSL call
    reveal_type(first(unknown))  # E: revealed type: tuple[IntTuple]


def no_index[S: IntTuple](x: S) -> tuple[index_shape(S)]: ...  # E: Expected 2 arguments for `index_shape`, got 1
def by_name[S: IntTuple](x: S) -> tuple[index_shape(S, index=int)]: ...  # E: `index_shape` does not accept keyword arguments
def not_a_shape(x: int) -> tuple[index_shape(int, int)]: ...  # E: Expected an `IntTuple` first argument to `index_shape`, got `int`
def not_an_index[S: IntTuple](x: S) -> tuple[index_shape(S, str)]: ...  # E: Expected an `Index` second argument to `index_shape`, got `str`
def in_parameter[S: IntTuple](x: index_shape(S, int)) -> None: ...  # E: Function call cannot be used in annotations
def nested_in_parameter[S: IntTuple](x: tuple[index_shape(S, int)]) -> None: ...  # E: Function call cannot be used in annotations
def in_union_parameter[S: IntTuple](x: int | index_shape(S, int)) -> None: ...  # E: Function call cannot be used in annotations
def in_type_of[S: IntTuple](x: S) -> type[index_shape(S, int)]: ...  # E: Function call cannot be used in annotations
def in_union[S: IntTuple](x: S) -> int | index_shape(S, int): ...


def use_union(cube: IntTuple[2, 3, 4]) -> None:
    reveal_type(in_union(cube))  # E: revealed type: int | IntTuple[3, 4]
