# A method linked to a shape function passes its receiver as `self`; a parameter the call
# does not supply is read from the receiver's class fields.
from typing import Literal, reveal_type

from dimkits import shaped_array, uses_shape_dsl
from dimkits.dsl import ShapedArray, shape_dsl_function, symint


@shaped_array(shape="S")
class Tensor[S]: ...


@shape_dsl_function
def linear_shape(x: ShapedArray, out_features: symint) -> ShapedArray:
    return ShapedArray(shape=x.shape[:-1] + [out_features])


class Linear:
    out_features: Literal[8]

    @uses_shape_dsl(linear_shape)
    def forward(self, x: Tensor) -> Tensor: ...


@shape_dsl_function
def transpose_shape(self: ShapedArray) -> ShapedArray:
    return ShapedArray(shape=[self.shape[1], self.shape[0]])


@shaped_array(shape="S")
class Matrix[S]:
    @uses_shape_dsl(transpose_shape)
    def transpose(self) -> "Matrix": ...


def use(layer: Linear, t: Tensor[[2, 3]], m: Matrix[[4, 5]]) -> None:
    reveal_type(layer.forward(t))  # E: revealed type: Tensor[[2, 8]]
    reveal_type(m.transpose())  # E: revealed type: Matrix[[5, 4]]
