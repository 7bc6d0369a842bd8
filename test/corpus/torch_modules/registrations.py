# A torch module's buffers and parameters registered by name become its attributes: of the
# registered value's type, or of the type the registering method takes when the value does not
# fit it; a name registered several times has the union of its values. Checked against a small
# stand-in of the library, given below.
from typing import reveal_type

from torch import Tensor, nn


class LooksLikeAModule:
    def register_buffer(self, name: str, tensor: object) -> None: ...


class Layer(nn.Module):
    def __init__(self, x: Tensor, p: nn.Parameter) -> None:
        self.register_buffer("mean", x)
        self.register_buffer("scale", 3)  # E: Argument `Literal[3]` is not assignable to parameter `tensor`
        self.register_parameter("weight", p)
        self.register_buffer("cache", x)
        self.register_buffer("cache", None)


class Deeper(Layer):
    def __init__(self, x: Tensor, p: nn.Parameter) -> None:
        super().__init__(x, p)
        self.register_buffer("extra", x)


class NotAModule(LooksLikeAModule):
    def __init__(self) -> None:
        self.register_buffer("mean", 1)


def read(layer: Layer, deeper: Deeper, other: NotAModule) -> None:
    reveal_type(layer.mean)  # E: revealed type: Tensor
    reveal_type(layer.scale)  # E: revealed type: Tensor | None
    reveal_type(layer.weight)  # E: revealed type: Parameter
    reveal_type(layer.cache)  # E: revealed type: Tensor | None
    reveal_type(deeper.extra)  # E: revealed type: Tensor
    other.mean  # E: Object of class `NotAModule` has no attribute `mean`

# --- torch/__init__.pyi
class Tensor: ...

# --- torch/nn/__init__.pyi
from torch import Tensor


class Parameter(Tensor): ...


class Module:
    def register_buffer(self, name: str, tensor: Tensor | None, persistent: bool = True) -> None: ...
    def register_parameter(self, name: str, param: Parameter | None) -> None: ...
