# The checks of a shape function's builtins, slices, list literals and narrowing report each
# problem at the function's name with `@shape_dsl_function type error:`.
from dimkits.dsl import parse_einsum_equation, shape_dsl_function


@shape_dsl_function
def enumerate_arity(a: list[int]) -> list[int]:  # E: type error: enumerate takes exactly 1 argument, got 2  # E: type error: enumerate requires exactly 2 variables, got 1  # E: type error: undefined variable: i
    return [i for i in enumerate(a, a)]  # E: Argument `list[int]` is not assignable to parameter `start`  # E: Returned type `list[tuple[int, int]]` is not assignable


@shape_dsl_function
def enumerate_targets(a: list[int]) -> list[int]:  # E: type error: enumerate requires exactly 2 variables, got 3
    return [y for x, y, z in enumerate(a)]  # E: Cannot unpack tuple[int, int] (of size 2) into 3 values


@shape_dsl_function
def only_ellipsis(a: list[int]) -> list[int]:  # E: type error: infer_list_elem_type called with empty list
    return [...]  # E: Returned type `list[EllipsisType]` is not assignable


@shape_dsl_function
def slice_of_int(a: int) -> int:  # E: type error: slice requires a list operand, got int
    return a[1:]  # E: Cannot index into `int`


@shape_dsl_function
def index_of_int(a: int) -> int:  # E: type error: expected list type, got int
    return a[0]  # E: Cannot index into `int`


@shape_dsl_function
def str_plus_int(s: str, a: int) -> str:  # E: type error: + with str and non-str: str + int
    return s + a  # E: `+` is not supported between `str` and `int`


@shape_dsl_function
def str_arity(a: int) -> str:  # E: type error: str() takes exactly 1 argument, got 2
    return str(a, a)  # E: No matching overload found for function `str.__new__`


@shape_dsl_function
def einsum_arity(s: str) -> int:  # E: type error: parse_einsum_equation() takes exactly 1 argument, got 2  # E: type error: return expression type list[list[list[int]]] is not compatible with declared return type int
    return parse_einsum_equation(s, s)  # E: Expected 1 positional argument, got 2  # E: Returned type `list[list[list[int]]]` is not assignable


@shape_dsl_function
def bare_zip(a: list[int]) -> int:  # E: type error: zip should only appear as comprehension iterator
    return zip(a, a)  # E: Returned type `zip[tuple[int, int]]` is not assignable


@shape_dsl_function
def isinstance_of_union(a: int | None) -> int:  # E: type error: isinstance narrowing: no variant of int | None matches str
    if isinstance(a, str):
        return 1
    return 2


# A trailing `...` leaves the element type to the other elements; `and` narrows its right
# side where its left holds, and `not` exchanges the two sides.
@shape_dsl_function
def trailing_ellipsis(a: list[int]) -> list[int]:  # !E: type error
    return [1, 2, ...]  # E: Returned type `list[EllipsisType | int]` is not assignable


@shape_dsl_function
def narrowed_by_and(a: int, b: int | None) -> int:  # !E: type error
    if a == 1 and b != None:
        return b
    return a


@shape_dsl_function
def narrowed_by_not(b: int | None) -> int:  # !E: type error
    if not b == None:
        return b
    return 1
