# Bracketed type parameter lists: bounds, constraints, defaults and their order.


def first[T](xs: list[T]) -> T:
    return xs[0]


def single_constraint[T: (int,)](x: T) -> T:  # E: Expected at least 2 constraints in TypeVar `T`, got 1
    return x


type Pair[K = str, V = int] = dict[K, V]
type Bad[K = str, V] = dict[K, V]  # E: Type parameter `V` without a default cannot follow type parameter `K` with a default
type Many[*Ts, *Us] = tuple[int]  # E: Type parameters for type alias may not have more than one TypeVarTuple
type Fn[**P = int] = int  # E: Default for `ParamSpec` must be a parameter list, `...`, or another `ParamSpec`, got `int`
type Bounded[T: int = str] = list[T]  # E: Expected default `str` of `T` to be assignable to the upper bound of `int`
