# enable-shape-type-comments
from dimkits import Shaped
from typing import Annotated, Literal


# shapes: batch, n
# a plain comment between
@decorate
def f(
    x: Tensor,  # shaped: [batch, n]
    y,  # shaped: [batch]
    z: dict[
        str,
        Tensor,  # shaped: [n]
    ],
) -> Tensor:  # shaped: [batch]
    pass


# shapes: m

def separated(x: Tensor): ...


# shapes: a
# shapes: b
def twice(): ...


x = 1  # shapes: c


def header(a: int, b: int):  # shaped: [n]
    pass


def selectors(
    a: Pair[int, int],  # shaped: .2 = [n]
    b: Tensor,  # shaped: .0 = [n]
    c: Literal[1, 2],  # shaped: .1 = [n]
    d: Shaped[Tensor, "[n]"],  # shaped: .0 = [n]
    e: tuple[int, ...],  # shaped: .1 = [n]
    f: Tensor,  # shaped: type = Other
    g: Tensor,  # shaped: .x = [n]
    h: Tensor,  # shaped: [n
): ...


v: Tensor = make()  # shaped: [3, 4]


w: Pair[
    Tensor,  # shaped: [n]
    int,
]  # shaped: .0 = [n]
