# A shaped array is an instance of its class: calling one calls its class's `__call__`, and a
# shaped-array class object (written with its shape, or as `type[...]`) constructs an instance
# that keeps the shape.
from typing import reveal_type

from dimkits import IntTuple, shaped_array


@shaped_array(shape="S")
class Tensor[S]:
    def __init__(self, fill: int = 0) -> None: ...
    def __call__(self, x: int) -> str: ...


@shaped_array(shape="S")
class Plain[S]: ...


def calls(t: Tensor[[2, 3]], k: type[Tensor[[2, 3]]], p: Plain[[4]]) -> None:
    reveal_type(t(1))  # E: revealed type: str
    t("x")  # E: Argument `Literal['x']` is not assignable to parameter `x` with type `int`
    p(1)  # E: Expected a callable, got `Plain[[4]]`
    reveal_type(k())  # E: revealed type: Tensor[[2, 3]]
    reveal_type(Tensor[IntTuple[2]](1))  # E: revealed type: Tensor[[2]]
    reveal_type(Tensor[[5]]())  # E: revealed type: Tensor[[5]]
    Tensor[IntTuple[2]]("x")  # E: Argument `Literal['x']` is not assignable to parameter `fill` with type `int`
