# Each construct outside the shape functions' subset of Python is reported with what it is.
from dimkits.dsl import Error, ShapedArray, shape_dsl_function, symint


@shape_dsl_function
def f2(x: int) -> int:
    if x:  # E: @shape_dsl_function: DSL if must not have elif/else (use early returns)
        return 1
    else:
        return 2


@shape_dsl_function
def f3(x: int) -> int:
    raise ValueError("x")  # E: @shape_dsl_function: DSL raise must use Error(), got ValueError()


@shape_dsl_function
def f4(x: int) -> int:
    raise Error  # E: @shape_dsl_function: expected raise Error(expr) in DSL


@shape_dsl_function
def f5(x: int) -> int:
    raise Error("a", "b")  # E: @shape_dsl_function: Error() must have exactly one argument, got 2  # E: Expected 1 positional argument, got 2


@shape_dsl_function
def f6(x: int) -> bool:
    return x is None  # E: @shape_dsl_function: unsupported comparison op in DSL: Is


@shape_dsl_function
def f7(x: int) -> bool:
    return 1 < x < 3  # E: @shape_dsl_function: DSL does not support chained comparisons


@shape_dsl_function
def f8(x: int = -5.0) -> int:  # E: @shape_dsl_function: unexpected unary expression as default value in DSL  # E: Default `float` is not assignable to parameter `x` with type `int`
    return x


@shape_dsl_function
def f9(x: int = +5) -> int:  # E: @shape_dsl_function: unexpected default value in DSL: Discriminant(3)
    return x


@shape_dsl_function
def f10(x: int = 1.5) -> int:  # E: @shape_dsl_function: non-int number as default value in DSL  # E: Default `float` is not assignable to parameter `x` with type `int`
    return x


@shape_dsl_function
def f11(x: int) -> int:
    return 9223372036854775808  # E: @shape_dsl_function: int literal too large: 9223372036854775808


@shape_dsl_function
def f12(x: int) -> int:
    """doc"""  # E: @shape_dsl_function: unexpected statement in DSL body: Discriminant(20)
    return x


@shape_dsl_function
def f13(x: int) -> int:  # E: Function declared to return `int` but is missing an explicit `return`
    pass  # E: @shape_dsl_function: unexpected statement in DSL body: Discriminant(21)


@shape_dsl_function
def f14(x: int) -> int:
    return lambda y: y  # E: @shape_dsl_function: unexpected expression in DSL: Discriminant(4)  # E: Returned type `(y: Unknown) -> Unknown` is not assignable to declared return type `int`


@shape_dsl_function
def f15(x: int) -> int:
    return x ** 2  # E: @shape_dsl_function: unsupported binary operator in DSL: Pow


@shape_dsl_function
def f16(x: int) -> int:
    return ~x  # E: @shape_dsl_function: unsupported unary operator in DSL: Invert


@shape_dsl_function
def f17(x: int) -> int:
    return x.size  # E: @shape_dsl_function: only .shape attribute access is supported in DSL, got .size  # E: Object of class `int` has no attribute `size`


@shape_dsl_function
def f18(x) -> int:  # E: @shape_dsl_function: DSL parameter 'x' in function 'f18' must have a type annotation
    return 1


@shape_dsl_function
def f19(x: float) -> int:  # E: @shape_dsl_function: unknown type 'float' in annotation. Expected one of: int, symint, bool, str, ShapedArray, None
    return 1


@shape_dsl_function
def f20(x: dict[int]) -> int:  # E: @shape_dsl_function: only list[T] subscripts are supported in DSL types, got dict[...]  # E: Expected 2 type arguments for `dict`, got 1
    return 1


@shape_dsl_function
def f21(x: int & str) -> int:  # E: @shape_dsl_function: only | operator is supported in DSL type unions, got BitAnd  # E: Binary operation `&` cannot be used in annotations
    return 1


@shape_dsl_function
def f22(x: int) -> int:
    return len(x, x)  # E: @shape_dsl_function: len() takes exactly 1 argument, got 2  # E: Argument `int` is not assignable to parameter `obj` with type `Sized`  # E: Expected 1 positional argument, got 2


@shape_dsl_function
def f23(x: int) -> int:
    return range(x, 2)  # E: @shape_dsl_function: range() takes exactly 1 argument in DSL, got 2  # E: Returned type `range` is not assignable to declared return type `int`


@shape_dsl_function
def f24(x: int) -> bool:
    return isinstance(x, float)  # E: @shape_dsl_function: unknown type constructor 'float' in isinstance. Expected one of: int, str, bool, symint, list, ShapedArray


@shape_dsl_function
def f25(x: int) -> ShapedArray:
    return ShapedArray(x)  # E: @shape_dsl_function: ShapedArray() uses keyword arg shape=, not positional args  # E: Argument `int` is not assignable to parameter `shape` with type `list[int]`


@shape_dsl_function
def f26(x: int) -> ShapedArray:
    return ShapedArray(size=x)  # E: @shape_dsl_function: ShapedArray() keyword must be 'shape', got 'size'  # E: Missing argument `shape`  # E: Unexpected keyword argument `size`


@shape_dsl_function
def f27(x: list[int]) -> list[int]:
    return [a for a in x for b in x]  # E: @shape_dsl_function: DSL list comprehension must have exactly one generator, got 2


@shape_dsl_function
def f28(x: list[int]) -> list[int]:
    a, b.c = x  # E: @shape_dsl_function: expected name in assignment tuple target  # E: Could not find name `b`
    return x


@shape_dsl_function
def f29(x: int) -> int:
    return f29(x)(x)  # E: Expected a callable, got `int`  # E: @shape_dsl_function: unsupported call target: ExprCall

