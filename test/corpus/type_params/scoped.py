# Bracketed type parameter lists: bounds, constraints, defaults and their order.

from typing import reveal_type


def first[T](xs: list[T]) -> T:
    return xs[0]


def single_constraint[T: (int,)](x: T) -> T:  # E: Expected at least 2 constraints in TypeVar `T`, got 1
    return x


type Pair[K = str, V = int] = dict[K, V]
type Bad[K = str, V] = dict[K, V]  # E: Type parameter `V` without a default cannot follow type parameter `K` with a default
type Many[*Ts, *Us] = tuple[int]  # E: Type parameters for type alias may not have more than one TypeVarTuple
type Fn[**P = int] = int  # E: Default for `ParamSpec` must be a parameter list, `...`, or another `ParamSpec`, got `int`
type Bounded[T: int = str] = list[T]  # E: Expected default `str` of `T` to be assignable to the upper bound of `int`


# A list that reuses the name of an enclosing list's parameter is reported, and the inner
# parameter still binds the name inside its own definition.
class Outer[T]:
    def method[T](self, x: T) -> T:  # E: Type parameter `T` shadows a type parameter of the same name from an enclosing scope
        return x

    class Inner[T]: ...  # E: Type parameter `T` shadows a type parameter of the same name from an enclosing scope


def enclosing[U]() -> None:
    def nested[U](u: U) -> U:  # E: Type parameter `U` shadows a type parameter of the same name from an enclosing scope
        return u

    reveal_type(nested)  # E: revealed type: [U](u: U) -> U


reveal_type(Outer[int]().method)  # E: revealed type: [T](x: T) -> T
