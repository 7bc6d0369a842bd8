# A function's helper calls may nest 32 deep below it; a helper called along several paths
# is one function of the program.
from typing import reveal_type

from dimkits import IntTuple, type_shape_dsl_function
from dimkits import dsl


@type_shape_dsl_function
def base(x: IntTuple) -> IntTuple:  # !E: type_shape_dsl_function
    return dsl.concat(x, x)


@type_shape_dsl_function
def left(x: IntTuple) -> IntTuple:  # !E: type_shape_dsl_function
    return base(x)


@type_shape_dsl_function
def right(x: IntTuple) -> IntTuple:  # !E: type_shape_dsl_function
    if len(x) > 1:
        return base(x)
    return x


@type_shape_dsl_function
def both(x: IntTuple) -> IntTuple:  # !E: type_shape_dsl_function
    if len(x) > 2:
        return left(x)
    return right(x)


def use_both[S: IntTuple](t: S) -> tuple[both(S)]: ...


def diamond(a: IntTuple[2], b: IntTuple[2, 3], c: IntTuple[1, 2, 3]) -> None:
    reveal_type(use_both(a))  # E: revealed type: tuple[IntTuple[2]]
    reveal_type(use_both(b))  # E: revealed type: tuple[IntTuple[2, 3, 2, 3]]
    reveal_type(use_both(c))  # E: revealed type: tuple[IntTuple[1, 2, 3, 1, 2, 3]]


# `step32` is 32 helper calls above `step0`; one more level is refused.
@type_shape_dsl_function
def step0(x: IntTuple) -> IntTuple:  # !E: type_shape_dsl_function
    return x


@type_shape_dsl_function
def step1(x: IntTuple) -> IntTuple:  # !E: type_shape_dsl_function
    return step0(x)


@type_shape_dsl_function
def step2(x: IntTuple) -> IntTuple:  # !E: type_shape_dsl_function
    return step1(x)


@type_shape_dsl_function
def step3(x: IntTuple) -> IntTuple:  # !E: type_shape_dsl_function
    return step2(x)


@type_shape_dsl_function
def step4(x: IntTuple) -> IntTuple:  # !E: type_shape_dsl_function
    return step3(x)


@type_shape_dsl_function
def step5(x: IntTuple) -> IntTuple:  # !E: type_shape_dsl_function
    return step4(x)


@type_shape_dsl_function
def step6(x: IntTuple) -> IntTuple:  # !E: type_shape_dsl_function
    return step5(x)


@type_shape_dsl_function
def step7(x: IntTuple) -> IntTuple:  # !E: type_shape_dsl_function
    return step6(x)


@type_shape_dsl_function
def step8(x: IntTuple) -> IntTuple:  # !E: type_shape_dsl_function
    return step7(x)


@type_shape_dsl_function
def step9(x: IntTuple) -> IntTuple:  # !E: type_shape_dsl_function
    return step8(x)


@type_shape_dsl_function
def step10(x: IntTuple) -> IntTuple:  # !E: type_shape_dsl_function
    return step9(x)


@type_shape_dsl_function
def step11(x: IntTuple) -> IntTuple:  # !E: type_shape_dsl_function
    return step10(x)


@type_shape_dsl_function
def step12(x: IntTuple) -> IntTuple:  # !E: type_shape_dsl_function
    return step11(x)


@type_shape_dsl_function
def step13(x: IntTuple) -> IntTuple:  # !E: type_shape_dsl_function
    return step12(x)


@type_shape_dsl_function
def step14(x: IntTuple) -> IntTuple:  # !E: type_shape_dsl_function
    return step13(x)


@type_shape_dsl_function
def step15(x: IntTuple) -> IntTuple:  # !E: type_shape_dsl_function
    return step14(x)


@type_shape_dsl_function
def step16(x: IntTuple) -> IntTuple:  # !E: type_shape_dsl_function
    return step15(x)


@type_shape_dsl_function
def step17(x: IntTuple) -> IntTuple:  # !E: type_shape_dsl_function
    return step16(x)


@type_shape_dsl_function
def step18(x: IntTuple) -> IntTuple:  # !E: type_shape_dsl_function
    return step17(x)


@type_shape_dsl_function
def step19(x: IntTuple) -> IntTuple:  # !E: type_shape_dsl_function
    return step18(x)


@type_shape_dsl_function
def step20(x: IntTuple) -> IntTuple:  # !E: type_shape_dsl_function
    return step19(x)


@type_shape_dsl_function
def step21(x: IntTuple) -> IntTuple:  # !E: type_shape_dsl_function
    return step20(x)


@type_shape_dsl_function
def step22(x: IntTuple) -> IntTuple:  # !E: type_shape_dsl_function
    return step21(x)


@type_shape_dsl_function
def step23(x: IntTuple) -> IntTuple:  # !E: type_shape_dsl_function
    return step22(x)


@type_shape_dsl_function
def step24(x: IntTuple) -> IntTuple:  # !E: type_shape_dsl_function
    return step23(x)


@type_shape_dsl_function
def step25(x: IntTuple) -> IntTuple:  # !E: type_shape_dsl_function
    return step24(x)


@type_shape_dsl_function
def step26(x: IntTuple) -> IntTuple:  # !E: type_shape_dsl_function
    return step25(x)


@type_shape_dsl_function
def step27(x: IntTuple) -> IntTuple:  # !E: type_shape_dsl_function
    return step26(x)


@type_shape_dsl_function
def step28(x: IntTuple) -> IntTuple:  # !E: type_shape_dsl_function
    return step27(x)


@type_shape_dsl_function
def step29(x: IntTuple) -> IntTuple:  # !E: type_shape_dsl_function
    return step28(x)


@type_shape_dsl_function
def step30(x: IntTuple) -> IntTuple:  # !E: type_shape_dsl_function
    return step29(x)


@type_shape_dsl_function
def step31(x: IntTuple) -> IntTuple:  # !E: type_shape_dsl_function
    return step30(x)


@type_shape_dsl_function
def step32(x: IntTuple) -> IntTuple:  # !E: type_shape_dsl_function
    return step31(x)


@type_shape_dsl_function
def step33(x: IntTuple) -> IntTuple:  # E: DSL helper call depth exceeds 32
    return step32(x)


def use_deep[S: IntTuple](t: S) -> tuple[step32(S)]: ...


def deep(a: IntTuple[2]) -> None:
    reveal_type(use_deep(a))  # E: revealed type: tuple[IntTuple[2]]
