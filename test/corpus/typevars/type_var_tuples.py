from typing import Generic, Protocol, TypeVar, TypeVarTuple, Unpack, reveal_type

Ts = TypeVarTuple("Ts")


def pack(*args: *Ts) -> tuple[*Ts]:
    return args  # !E: is not assignable to declared return type


def pack_old(*args: Unpack[Ts]) -> tuple[Unpack[Ts]]:
    return args  # !E: is not assignable to declared return type


class Array(Generic[*Ts]):
    def shape(self) -> tuple[*Ts]: ...


def use(a: Array[int, str]) -> None:
    reveal_type(pack(1, "a"))  # E: revealed type: tuple[int, str]
    reveal_type(pack_old(1.0))  # E: revealed type: tuple[float]
    reveal_type(a.shape())  # E: revealed type: tuple[int, str]


# A TypeVarTuple declared as a class's parameter is unpacked there too.
class Bare(Generic[Ts]): ...  # E: `TypeVarTuple` must be unpacked


class BareProtocol(Protocol[Ts]): ...  # E: `TypeVarTuple` must be unpacked


class Spelled(Generic[Unpack[Ts]]): ...


T = TypeVar("T")
T2 = TypeVar("T2")
Suffixed = tuple[*Ts, T]
TwoSuffixed = tuple[*Ts, T, T2]


# An unbounded tuple among the arguments for the type variables after a TypeVarTuple is split:
# those variables take its element (or the arguments after it), the TypeVarTuple the rest.
def splits(
    a: Suffixed[*tuple[int, ...]],
    b: Suffixed[str, *tuple[int, ...]],
    c: Suffixed[*tuple[int, ...], str],
    d: TwoSuffixed[str, *tuple[int, ...], bytes],
    e: TwoSuffixed[*tuple[int, ...]],
) -> None:
    reveal_type(a)  # E: revealed type: tuple[*tuple[int, ...], int]
    reveal_type(b)  # E: revealed type: tuple[str, *tuple[int, ...], int]
    reveal_type(c)  # E: revealed type: tuple[*tuple[int, ...], str]
    reveal_type(d)  # E: revealed type: tuple[str, *tuple[int, ...], int, bytes]
    reveal_type(e)  # E: revealed type: tuple[*tuple[int, ...], int, int]


Prefixed = tuple[T, *Ts]


# A type variable before the TypeVarTuple has no element to take.
def no_split(a: Prefixed[*tuple[str, ...]]) -> None: ...  # E: Unpacked argument cannot be used for type parameter T
