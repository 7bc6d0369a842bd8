# A torch module whose forward names constructor arguments to keep is still an instance of its
# class: its attributes and methods read as the class declares them.
from typing import reveal_type

from torch import nn

from dimkits import shaped_array, uses_shape_dsl
from dimkits.dsl import ShapedArray, shape_dsl_function


@shaped_array(shape="S")
class Tensor[S]: ...


@shape_dsl_function
def keep_shape(x: ShapedArray, width: int) -> ShapedArray:
    return x


class Widen(nn.Module):
    def __init__(self, width: int) -> None:
        self.width = width

    @uses_shape_dsl(keep_shape, capture_init=["width"])
    def forward(self, x: Tensor) -> Tensor: ...

    def describe(self) -> str: ...


def use() -> None:
    layer = Widen(3)
    reveal_type(layer.width)  # E: revealed type: int
    reveal_type(layer.describe())  # E: revealed type: str
    layer.missing  # E: Object of class `Widen` has no attribute `missing`
