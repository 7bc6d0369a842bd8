# Type parameter defaults that name earlier parameters: an omitted argument takes the default
# with the earlier arguments put in, for old-style declarations and bracketed lists alike.
from typing import Generic, Self, TypeVar, reveal_type


# The standard `slice`: the stop parameter defaults to the start one, the step to both.
def slices(one: slice[int], two: slice[int, str], bare: slice) -> None:
    reveal_type(one)  # E: revealed type: slice[int, int, int]
    reveal_type(two)  # E: revealed type: slice[int, str, int | str]
    reveal_type(bare)  # E: revealed type: slice[Any, Any, Any]
    reveal_type(one.stop)  # E: revealed type: int


reveal_type(slice(1, 2))  # E: revealed type: slice[int, int, Any]
reveal_type(slice(1, "a", 3))  # E: revealed type: slice[int, str, int]
reveal_type(slice(None))  # E: revealed type: slice[Any, Any, Any]

StartT = TypeVar("StartT", default=int)
StopT = TypeVar("StopT", default=StartT)
StepT = TypeVar("StepT", default=int | None)


class Range(Generic[StartT, StopT, StepT]):
    start: StartT
    stop: StopT
    step: StepT


reveal_type(Range().stop)  # E: revealed type: int
reveal_type(Range[str]().stop)  # E: revealed type: str
reveal_type(Range[str]().step)  # E: revealed type: int | None
reveal_type(Range[str, bytes]().stop)  # E: revealed type: bytes

DefaultStrT = TypeVar("DefaultStrT", default=str)
SameT = TypeVar("SameT", default=DefaultStrT)


# Inside the class the parameter whose default names another one is in scope like any other.
class Pair(Generic[DefaultStrT, SameT]):
    def __init__(self, a: DefaultStrT, b: SameT) -> None: ...

    def second(self) -> SameT: ...


reveal_type(Pair(1, "").second())  # E: revealed type: str
# An argument for a parameter whose default names another one is always shown: left out, it
# would read as the default's value for the arguments shown.
reveal_type(Pair(1, ""))  # E: revealed type: Pair[int, str]
reveal_type(Pair(1, 2))  # E: revealed type: Pair[int, int]
reveal_type(Pair[str]("", ""))  # E: revealed type: Pair[str, str]
reveal_type(Pair[int](1, 2).second())  # E: revealed type: int
Pair[int](1, "")  # E: Argument `Literal['']` is not assignable to parameter `b` with type `int`
Pair[int]("", 1)  # E: Argument `Literal['']` is not assignable to parameter `a` with type `int`

T = TypeVar("T")
ListT = TypeVar("ListT", default=list[T])


# A default may use an earlier parameter inside a generic.
class Holder(Generic[T, ListT]):
    def __init__(self, x: T, y: ListT) -> None: ...

    def items(self) -> ListT: ...


reveal_type(Holder[int](0, []).items())  # E: revealed type: list[int]
reveal_type(Holder[int, str](0, "").items())  # E: revealed type: str


# The bracketed syntax.
class Triple[A, B = A, C = list[B]]:
    c: C


def triples(t: Triple[int], u: Triple[int, str]) -> None:
    reveal_type(t)  # E: revealed type: Triple[int, int, list[int]]
    reveal_type(u.c)  # E: revealed type: list[str]


type Mapping2[K, V = K] = dict[K, V]


def mappings(m: Mapping2[int]) -> None:
    reveal_type(m)  # E: revealed type: dict[int, int]


# A default may only name a parameter that comes earlier in the same list.
LaterT = TypeVar("LaterT", default="EarlierT")
EarlierT = TypeVar("EarlierT", default=int)


class Swapped(Generic[LaterT, EarlierT]): ...  # E: Default of type parameter `LaterT` refers to out-of-scope type parameter `EarlierT`


OuterT = TypeVar("OuterT")
InnerT = TypeVar("InnerT", default=OuterT)


class Outer(Generic[OuterT]):
    class Inner(Generic[InnerT]): ...  # E: Default of type parameter `InnerT` refers to out-of-scope type parameter `OuterT`


# A parameter without a default cannot follow one with a default, in either syntax.
class Ordered(Generic[DefaultStrT, T]): ...  # E: Type parameter `T` without a default cannot follow type parameter `DefaultStrT` with a default


class OrderedScoped[A = int, B]: ...  # E: Type parameter `B` without a default cannot follow type parameter `A` with a default


# A default naming another parameter is checked through that parameter's bound or constraints.
IntT = TypeVar("IntT", bound=int)
WithinFloat = TypeVar("WithinFloat", default=IntT, bound=float)
WithinInt = TypeVar("WithinInt", default=IntT, bound=int)
WithinStr = TypeVar("WithinStr", default=IntT, bound=str)  # E: Expected default `TypeVar[IntT]` of `WithinStr` to be assignable to the upper bound of `str`
IntOrStr = TypeVar("IntOrStr", int, str)
Superset = TypeVar("Superset", int, str, bool, default=IntOrStr)
NotSuperset = TypeVar("NotSuperset", bool, complex, default=IntOrStr)  # E: Expected default `TypeVar[IntOrStr]` of `NotSuperset` to be one of the following constraints: `bool`, `complex`


# A TypeVarTuple's default, written unpacked, is the same value as the arguments it stands for.
class Shaped[*Ts = *tuple[str, int]]: ...


def shaped(bare: Shaped, spelled: Shaped[str, int], other: Shaped[int]) -> None:
    a: Shaped[str, int] = bare
    b: Shaped = spelled
    c: Shaped = other  # E: `Shaped[int]` is not assignable to variable `c` with type `Shaped`


# A method read from the bare class binds the parameters that have defaults to them.
class Selfish[T = int]:
    def me(self) -> Self:
        return self


class Mixed[K, V = list[K]]:
    def get(self, k: K) -> V: ...


reveal_type(Selfish.me)  # E: revealed type: (self: Selfish) -> Selfish
reveal_type(Selfish.me(Selfish[int]()))  # E: revealed type: Selfish
Selfish.me(Selfish[str]())  # E: Argument `Selfish[str]` is not assignable to parameter `self` with type `Selfish`
reveal_type(Mixed.get)  # E: revealed type: [K](self: Mixed[K, list[K]], k: K) -> list[K]
