from typing import Generic, TypeVarTuple, Unpack, reveal_type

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
