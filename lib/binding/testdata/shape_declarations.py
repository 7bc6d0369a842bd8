from dimkits import MapIntTuples, Shaped, shape_vars, shaped_array, static_jaxtyping, uses_shape_dsl
from dimkits.dsl import shape_dsl_function


@shape_vars("batch, channels")
def f(x: Shaped[Tensor, "[batch, channels]"]) -> Shaped[Tensor, "[batch]"]: ...


def outside(x: Shaped[Tensor, "[batch, channels]"]): ...


@shape_vars("batch channels")
def spaced(): ...


@static_jaxtyping("batch channels")
def jax(): ...


@shape_vars("b, *rest, b, _, class")
def mixed(): ...


@shape_vars
def bare(): ...


@shape_vars(decl="n")
def keyword(): ...


@shape_vars("a", "b")
def two(): ...


@shape_vars(f"n")
def formatted(): ...


@shape_vars("n")
@shape_vars("m")
def duplicate(): ...


@shape_vars("n")
@static_jaxtyping("m")
def both(): ...


@shape_vars("n", required=False)
def required_on_function(): ...


@shape_vars("N", required=True)
class Required:
    @shape_vars("N, M")
    def method(self, x: Shaped[Tensor, "[N, M]"]): ...


@shape_vars("N")
class Optional:
    pass


@shape_vars("N", required=maybe)
class Unclear:
    pass


@shape_vars("n")
def bad_shaped(
    a: Shaped[Tensor],
    b: Shaped[Tensor, "[n]" "[n]"],
    c: Shaped[Tensor, "[n"],
    d: Shaped[Tensor, "[n]", "x"],
): ...


def maps(x: MapIntTuples[lambda a: a, int], y: MapIntTuples[int, lambda b: b]): ...


@shaped_array(shape="N", builtin_indexing=False)
class Array[N]:
    pass


@shaped_array(shape="N")
class Untyped:
    pass


@shaped_array("N")
@shaped_array(shape="N")
class Positional[N]:
    pass


@shaped_array
class Bare[N]:
    pass


@shaped_array(shape=N, builtin_indexing=1, other=2, **kw)
class Misused[N]:
    pass


@shaped_array()
class Empty[N]:
    pass


class Module:
    @uses_shape_dsl(forward_shape, capture_init=["a", 1])
    def forward(self, x): ...


@uses_shape_dsl("name")
@uses_shape_dsl(impl)
def tied(x): ...
