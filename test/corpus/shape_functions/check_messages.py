# The types of a shape function are checked when it is defined: each problem is reported with
# `@shape_dsl_function type error:`.
from dimkits.dsl import Error, ShapedArray, Unknown, prod, shape_dsl_function, symint


@shape_dsl_function
def f0(x: int) -> int:  # E: @shape_dsl_function type error: undefined function: g0
    return g0(x)


@shape_dsl_function
def g0(x: int):  # E: @shape_dsl_function type error: DSL function g0 must have a return type
    return x


@shape_dsl_function
def f1(x: int) -> ShapedArray:
    return Unknown


@shape_dsl_function
def f2(x: int) -> int:  # E: @shape_dsl_function type error: undefined function: other.g2
    return other.g2(x)  # E: Could not find name `other`


@shape_dsl_function
def f3(x: int | None) -> int:  # E: @shape_dsl_function type error: return expression type None is not compatible with declared return type int
    if x != None:
        return x
    return x  # E: Returned type `None` is not assignable to declared return type `int`


@shape_dsl_function
def f4(x: int | None) -> int:  # E: @shape_dsl_function type error: return expression type int | None is not compatible with declared return type int
    if None != x:
        return x  # E: Returned type `int | None` is not assignable to declared return type `int`
    return 1


@shape_dsl_function
def f5(x: str) -> str:  # E: @shape_dsl_function type error: isinstance narrowing: str does not match int
    if isinstance(x, int):
        return x
    return x


@shape_dsl_function
def f6(x: None | None) -> int:  # E: @shape_dsl_function type error: narrowed away all variants of None | None
    if x != None:
        return 1
    return 2


@shape_dsl_function
def f7(x: int) -> list[int | str]:
    return [1, 2] + ["a"]


@shape_dsl_function
def f8(x: int) -> int:  # E: @shape_dsl_function type error: + with list and non-list: list[int] + int
    return [1] + 2  # E: `+` is not supported between `list[int]` and `Literal[2]`


@shape_dsl_function
def f9(x: int) -> int:
    return 2 + [1]  # E: `+` is not supported between `Literal[2]` and `list[int]`


@shape_dsl_function
def f10(n: symint, m: int) -> int:  # E: @shape_dsl_function type error: return expression type int | symint is not compatible with declared return type int
    return n * m


@shape_dsl_function
def f11(x: list[int]) -> int | symint:
    return x  # E: Returned type `list[int]` is not assignable to declared return type `int`


@shape_dsl_function
def f12(x: list[int]) -> [int, int]:  # E: List literal cannot be used in annotations
    return x


@shape_dsl_function
def f13(x: list[ShapedArray]) -> ShapedArray:
    return x  # E: Returned type `list[ShapedArray]` is not assignable to declared return type `ShapedArray`


@shape_dsl_function
def f14(x: int) -> symint:
    return x


@shape_dsl_function
def f15(x: symint) -> int:  # E: @shape_dsl_function type error: return expression type symint is not compatible with declared return type int
    return x


@shape_dsl_function
def f16(a: list[int], b: list[int]) -> list[int]:  # E: @shape_dsl_function type error: zip: 3 vars but 2 args  # E: @shape_dsl_function type error: undefined variable: z
    return [x + y + z for x, y, z in zip(a, b)]  # E: Cannot unpack tuple[int, int] (of size 2) into 3 values


@shape_dsl_function
def f17(a: list[int]) -> list[int]:
    return [x for x in a if q]  # E: Could not find name `q`


@shape_dsl_function
def f18(a: int) -> int:  # E: @shape_dsl_function type error: raise expression must be a string, got int
    raise Error(a)  # E: Argument `int` is not assignable to parameter `message` with type `str`


@shape_dsl_function
def f19(a: int) -> int:  # E: @shape_dsl_function type error: len() requires a list argument, got int
    return len(a)  # E: Argument `int` is not assignable to parameter `obj` with type `Sized`


@shape_dsl_function
def f20(a: list[int]) -> int:  # E: @shape_dsl_function type error: dimkits.dsl.prod takes exactly 1 argument, got 2
    return prod(a, a)  # E: Expected 1 positional argument, got 2


@shape_dsl_function
def f21(a: int) -> int:
    return g21(a, a)


@shape_dsl_function
def g21(a: int, b: int = 1) -> int:
    return a


@shape_dsl_function
def f22(a: int) -> int:  # E: @shape_dsl_function type error: 'g22' requires at least 1 argument(s), got 0
    return g22()  # E: Missing argument `a`


@shape_dsl_function
def g22(a: int, b: int = 1) -> int:
    return a


@shape_dsl_function
def f23(a: int) -> int:  # E: @shape_dsl_function type error: 'g23' takes at most 2 argument(s), got 3
    return g23(a, a, a)  # E: Expected 2 positional arguments, got 3


@shape_dsl_function
def g23(a: int, b: int = 1) -> int:
    return a


@shape_dsl_function
def f24(x: int) -> int:  # E: @shape_dsl_function type error: DSL function 'f24' is recursive (or part of a recursive cycle); recursion is not supported in shape DSL
    return g24(x)


@shape_dsl_function
def g24(x: int) -> int:  # E: @shape_dsl_function type error: DSL function 'g24' is recursive (or part of a recursive cycle); recursion is not supported in shape DSL
    return f24(x)


@shape_dsl_function
def h25(x: int) -> int:  # E: @shape_dsl_function type error: DSL function 'h25' is recursive (or part of a recursive cycle); recursion is not supported in shape DSL
    return f25(x)


@shape_dsl_function
def f25(x: int) -> int:  # E: @shape_dsl_function type error: DSL function 'f25' is recursive (or part of a recursive cycle); recursion is not supported in shape DSL
    return f25(x)
