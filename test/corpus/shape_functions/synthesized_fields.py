# A parameter of a shape function that a method call does not supply is read from the members
# the receiver's class gets without declaring them, such as a torch module's buffers.
from typing import reveal_type

from torch import nn

from dimkits import shaped_array, uses_shape_dsl
from dimkits.dsl import ShapedArray, shape_dsl_function


@shaped_array(shape="S")
class Tensor[S]: ...


@shape_dsl_function
def project_shape(x: ShapedArray, weight: ShapedArray) -> ShapedArray:
    return ShapedArray(shape=x.shape[:-1] + weight.shape[-1:])


class Projection(nn.Module):
    def __init__(self, w: Tensor[[3, 8]]) -> None:
        self.register_buffer("weight", w)

    @uses_shape_dsl(project_shape)
    def forward(self, x: Tensor) -> Tensor: ...


def use(layer: Projection, t: Tensor[[2, 3]]) -> None:
    reveal_type(layer.forward(t))  # E: revealed type: Tensor[[2, 8]]
