# `assert_shape(x, shape)` checks the shape of a shaped array (or of a shape-bounded type
# variable) against a tuple of dimensions, or against the bare `IntTuple` for any shape.
from typing import Any

from dimkits import IntTuple, IntVar, assert_shape, shaped_array


@shaped_array(shape="S")
class Tensor[S]: ...


def passing[N: IntVar, S: IntTuple](
    a: Tensor[[2, N]], b: Tensor[[4]], c: Any, d: Tensor[IntTuple], v: Tensor[[2, *S]]
) -> None:
    assert_shape(a, (2, N))
    assert_shape(b, (4,))
    assert_shape(a, IntTuple)
    assert_shape(c, (2, 3))
    assert_shape(d, (7, 8))
    assert_shape(a, (2, N), runtime=True)
    # An open middle, variable or unknown, takes any run of dimensions.
    assert_shape(v, (2, 3, 4))
    assert_shape(v, (2,))


def failing[N: IntVar](
    a: Tensor[[2, 3]], b: Tensor[[4]], e: Tensor[[]], i: int, o: Tensor[[*IntTuple, 4]]
) -> None:
    assert_shape(a, (2, N))  # E: assert_shape((2, 3), (2, N)) failed
    assert_shape(b, (5,))  # E: assert_shape((4,), (5,)) failed
    assert_shape(e, (1,))  # E: assert_shape((), (1,)) failed
    assert_shape(o, (2, 3))  # E: assert_shape((*tuple[int, ...], 4), (2, 3)) failed
    assert_shape(i, (2, 3))  # E: First argument to `assert_shape` must be an `IntTuple`, got `int`
    assert_shape(a, [2, 3])  # E: Second argument to `assert_shape` must be a tuple of tensor dimensions, or `IntTuple`
    assert_shape(a)  # E: assert_shape needs 2 positional arguments, got 1
    assert_shape(a, (2, 3), runtime="yes")  # E: `Literal['yes']` is not assignable to parameter `runtime` with type `bool`
    assert_shape(a, (2, 3), strict=True)  # E: `assert_shape` got an unexpected keyword argument `strict`
    assert_shape(a, (2, 3), **{})  # E: `assert_shape` got an unexpected keyword argument
