# The `shape` of a registered array reads as the tuple of its dimensions, unless the class
# defines a `shape` of its own; every other name is the class's member as usual.
from typing import reveal_type

from dimkits import IntTuple, IntVar, shaped_array


@shaped_array(shape="S")
class Tensor[S]:
    def size(self) -> int: ...


@shaped_array(shape="S")
class Owned[S]:
    @property
    def shape(self) -> str: ...


def read[N: IntVar, R: IntTuple](
    a: Tensor[[4, 5]],
    b: Tensor[[N, N + 1]],
    c: Tensor[R],
    d: Tensor[[]],
    e: Owned[[2, 3]],
) -> None:
    reveal_type(a.shape)  # E: revealed type: tuple[Literal[4], Literal[5]]
    reveal_type(b.shape)  # E: revealed type: tuple[Int[N], Int[N + 1]]
    reveal_type(c.shape)  # E: revealed type: R
    reveal_type(d.shape)  # E: revealed type: tuple[()]
    reveal_type(e.shape)  # E: revealed type: str
    reveal_type(a.size())  # E: revealed type: int
    a.missing  # E: Object of class `Tensor` has no attribute `missing`


# Inside the class's own methods `self` is the class type with its shape parameter, read as the
# shaped array it is: its `shape` is the parameter, not a missing attribute.
@shaped_array(shape="S")
class Frame[S: IntTuple]:
    def rank(self) -> int:
        reveal_type(self.shape)  # E: revealed type: S
        return len(self.shape)

    def missing(self) -> None:
        self.size  # E: Object of class `Frame` has no attribute `size`


@shaped_array(shape="S")
class OwnShape[S: IntTuple]:
    @property
    def shape(self) -> str: ...

    def read(self) -> None:
        reveal_type(self.shape)  # E: revealed type: str


class Unregistered[S: IntTuple]:
    def read(self) -> None:
        self.shape  # E: Object of class `Unregistered` has no attribute `shape`
