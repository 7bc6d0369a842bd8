# List displays passed where a shape marker is expected spell the shape: `IntListLiteral[S]`
# reads the integers as dimensions, `RegularNestedList[S, T]` reads the nesting.
from typing import reveal_type

from dimkits import IntListLiteral, IntTuple, RegularNestedList, shaped_array


@shaped_array(shape="S")
class Tensor[S]: ...


def reshape[S: IntTuple](shape: IntListLiteral[S]) -> Tensor[S]:
    # In the body the marker is the plain list it is at run time.
    reveal_type(shape)  # E: revealed type: list[int]
    raise NotImplementedError


def maybe[S: IntTuple](shape: IntListLiteral[S] | None) -> Tensor[S]:
    reveal_type(shape)  # E: revealed type: list[int] | None
    raise NotImplementedError


def tensor[S: IntTuple](data: RegularNestedList[S, int]) -> Tensor[S]: ...


def use(n: int, s: str, xs: list[int]) -> None:
    reveal_type(reshape([2, 3]))  # E: revealed type: Tensor[[2, 3]]
    reveal_type(reshape([n, 3]))  # E: revealed type: Tensor[[int, 3]]
    reveal_type(reshape([True, 2]))  # E: revealed type: Tensor[[int, 2]]
    reveal_type(reshape([]))  # E: revealed type: Tensor[[]]
    reveal_type(maybe([4]))  # E: revealed type: Tensor[[4]]
    reshape([2, s])  # E: is not assignable to parameter `shape`
    reshape([*xs])  # E: is not assignable to parameter `shape`
    reveal_type(tensor([[1, 2], [3, 4]]))  # E: revealed type: Tensor[[2, 2]]
    reveal_type(tensor([]))  # E: revealed type: Tensor[[0]]
    reveal_type(tensor([[], []]))  # E: revealed type: Tensor[[2, 0]]
    tensor([[1, 2], [3]])  # E: is not assignable to parameter `data`
    tensor([1, [2]])  # E: is not assignable to parameter `data`
    tensor([xs, xs])  # E: is not assignable to parameter `data`
    tensor([1.5, 2])  # E: is not assignable to parameter `data`
