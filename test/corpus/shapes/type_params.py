# Tensor-shape type parameters of functions: a `Flag` or `Index` parameter is bound by exactly
# one parameter of the function, a `NamedInts` parameter by exactly one `**kwargs` captured
# with `CaptureNamedInts`, and their bounds and parameter defaults must fit their kind.
from typing import TypeAlias, TypeVar, reveal_type

from dimkits import CaptureNamedInts, Flag, Index, Int, IntTuple, IntVar, NamedInts, Shaped, shape_vars


def flag_ok[F: Flag[int | str]](mode: F = 1) -> None: ...
def flag_twice[F: Flag[int]](a: F, b: F) -> None: ...  # E: `Flag` type parameter `F` must directly annotate exactly one function parameter, found 2
def flag_unused[F: Flag[int]](a: int) -> None: ...  # E: `Flag` type parameter `F` must directly annotate exactly one function parameter, found 0
def flag_default[F: Flag[int]](a: F = "x") -> None: ...  # E: Default for parameter binding `Flag[int]` type parameter `F` must be a `int` literal, got `Literal['x']`
def flag_star[F: Flag[int]](*a: F) -> None: ...  # E: Unpacked parameter binding `Flag[int]` type parameter `F` requires a domain containing an integer tuple
def flag_tuple_star[F: Flag[tuple[int, ...]]](*a: F) -> None: ...
def flag_bare[F: Flag]() -> None: ...  # E: `dimkits.Flag` requires one domain argument
def flag_float[F: Flag[float]]() -> None: ...  # E: `Flag` domain must be `int`, `bool`, `str`, `tuple[int, ...]`, `None`, or a union of these, got `float`


def index_ok[I: Index](i: I) -> None: ...
def index_star[I: Index](*i: I) -> None: ...  # E: `Index` type parameter `I` cannot bind an unpacked parameter
def index_unused[I: Index](i: int) -> None: ...  # E: `Index` type parameter `I` must directly annotate exactly one function parameter, found 0
def index_default[I: Index](i: I = "x") -> None: ...  # E: Default for parameter binding `Index` type parameter `I` is not a valid index value: `Literal['x']`
def index_default_ok[I: Index](i: I = 3) -> None: ...


def named_ok[K: NamedInts](**sizes: CaptureNamedInts[K]) -> None: ...
def named_unused[K: NamedInts](a: int) -> None: ...  # E: `NamedInts` type parameter `K` must source exactly one `CaptureNamedInts` parameter, found 0
def named_positional[K: NamedInts](
    x: CaptureNamedInts[K],  # E: `CaptureNamedInts` is supported only as a `**kwargs` annotation
) -> None: ...
def named_ordinary[T](**sizes: CaptureNamedInts[T]) -> None: ...  # E: `CaptureNamedInts` argument must be a `NamedInts` type parameter


# A dimension declared for a definition must not reuse the name of one of its type parameters
# or of its class's.
@shape_vars("N, M")
def declared_twice[N: IntVar](x: IntTuple[N]) -> None: ...  # E: `N` is declared by `@shape_vars` and is already a type parameter of this definition


# A declared dimension joins the type parameters only where the signature uses it, after
# the written ones: a written one with a default may then not stand before it.
@shape_vars("N")
def declared_after_default[T = int](x: Shaped[int, "N"], y: T) -> None: ...  # E: Type parameter `N` without a default cannot follow type parameter `T` with a default


@shape_vars("N")
def declared_unused(x: int) -> None: ...


reveal_type(declared_after_default)  # E: revealed type: [T = int, N](x: Int[N], y: T) -> None
reveal_type(declared_unused)  # E: revealed type: (x: int) -> None


class Declaring[M: IntVar]:
    @shape_vars("M")
    def method(self) -> None: ...  # E: `M` is declared by `@shape_vars` and is already a type parameter of the enclosing class


IndexAlias: TypeAlias = Index
type IndexType = Index


# The restriction classes act only when written directly as the bound.
def through_alias[I: IndexAlias](x: I) -> None: ...  # E: `dimkits.Index` must be used directly rather than through a type alias
def through_type[I: IndexType](x: I) -> None: ...  # E: `dimkits.Index` must be used directly rather than through a type alias


# Nor as the bound of an old-style declaration, which then has no bound at all.
OldIndex = TypeVar("OldIndex", bound=Index)  # E: `dimkits.Index` is supported only as a direct PEP 695 type parameter bound
OldNames = TypeVar("OldNames", bound=NamedInts)  # E: `dimkits.NamedInts` is supported only as a direct PEP 695 type parameter bound
OldFlag = TypeVar("OldFlag", bound=Flag)  # E: `dimkits.Flag` is supported only as a direct PEP 695 type parameter bound


def old_index(i: OldIndex) -> OldIndex:
    return i


reveal_type(old_index("any value"))  # E: revealed type: str


# A call binds flag and index parameters to the literal written at their source.
class Mode[F: Flag[int | str]]:
    def __init__(self, f: F) -> None: ...


def choose_flag[F: Flag[int]](f: F) -> F: ...
def pick_index[I: Index](xs: list[int], i: I) -> I: ...


reveal_type(Mode(3))  # E: revealed type: Mode[Literal[3]]
reveal_type(Mode("x"))  # E: revealed type: Mode[Literal['x']]
reveal_type(choose_flag(3))  # E: revealed type: Literal[3]
reveal_type(pick_index([1], 2))  # E: revealed type: Literal[2]


# `IntVar` cannot be one of the constraints of a bracketed parameter; the parameter is left
# without constraints.
def intvar_constraint[T: (IntVar, str)](x: T) -> T:  # E: `IntVar` cannot be used as a TypeVar constraint
    return x


reveal_type(intvar_constraint)  # E: revealed type: [T](x: T) -> T


# Shape parameters are bound by the arguments of a call: a class cannot bind an `Index`
# through its constructor, and an alias binds none of them. Each refusal is said once per list.
class Indexed[I: Index]: ...  # E: `Index` type parameters are not supported on classes
class IndexedTwice[I: Index, J: Index]: ...  # E: `Index` type parameters are not supported on classes
type FlagAlias[F: Flag[int]] = list[F]  # E: `Flag` type parameters are not supported on type aliases
type NamedAlias[K: NamedInts] = int  # E: `NamedInts` type parameters are not supported on type aliases
type IndexAlias2[I: Index] = int  # E: `Index` type parameters are not supported on type aliases
type MixedAlias[F: Flag[str], I: Index] = int  # E: `Flag` type parameters are not supported on type aliases  # E: `Index` type parameters are not supported on type aliases


# A parameter bounded by the plain dimension takes a non-negative integer literal as its
# default dimension; other values stay values, which are no type.
class Sized[N: Int = 4]:
    def size(self) -> N: ...


class NotADimension[N: int = 4]: ...  # E: Expected a type form, got instance of `Literal[4]`
class Fractional[N: Int = 4.5]: ...  # E: Expected a type form, got instance of `float`


reveal_type(Sized().size())  # E: revealed type: Int[4]
