from typing import Any

from dimkits import shaped_array

# A tensor may carry its shape as a type argument; the lints look at the class either way.
@shaped_array(shape="S")
class Tensor[S]:
    shape: tuple[int, ...]
    def item(self) -> float: ...
    def cuda(self, device: int | None = None) -> Tensor[S]: ...
    def to(self, *args: Any, **kwargs: Any) -> Tensor[S]: ...
