from dimkits import type_shape_dsl_function
from dimkits.dsl import shape_dsl_function


@type_shape_dsl_function
def concat(a, b):
    return a + b


class Holder:
    @type_shape_dsl_function
    def method(self, x): ...


def outer():
    @type_shape_dsl_function
    def inner(x): ...


if True:

    @type_shape_dsl_function
    def conditional(x): ...


@type_shape_dsl_function
async def first_rule_wins[T](x=1): ...


@type_shape_dsl_function
def repeated(x, x): ...


@type_shape_dsl_function
def defaulted(x, y=1): ...


@type_shape_dsl_function
def empty(): ...


@type_shape_dsl_function
def starred(*a): ...


@shape_dsl_function
def warned(a, /, b: int, *c, d, **e): ...


@shape_dsl_function
def untyped(a): ...


@shape_dsl_function
@type_shape_dsl_function
def combined(x): ...
