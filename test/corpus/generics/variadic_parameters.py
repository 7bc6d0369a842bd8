# A variadic type parameter is solved from a tuple argument and from a callback's parameters,
# and `tuple[*Ts]` stands for exactly the solved elements.
from typing import Callable, TypeVarTuple, Unpack, reveal_type

Ts = TypeVarTuple("Ts")


def same(t: tuple[Unpack[Ts]]) -> tuple[Unpack[Ts]]: ...
def soon(callback: Callable[[Unpack[Ts]], object], *args: Unpack[Ts]) -> tuple[Unpack[Ts]]: ...
def after_int(callback: Callable[[int, Unpack[Ts]], object]) -> tuple[Unpack[Ts]]: ...


def none() -> None: ...
def two(a: int, b: str) -> None: ...


reveal_type(same(()))  # E: revealed type: tuple[()]
reveal_type(same((1, "a")))  # E: revealed type: tuple[int, str]
reveal_type(soon(none))  # E: revealed type: tuple[()]
reveal_type(soon(two, 1, "a"))  # E: revealed type: tuple[int, str]
soon(two, 1, 2)  # E: is not assignable to parameter `*args`
reveal_type(after_int(two))  # E: revealed type: tuple[str]
soon(lambda: 1)  # !E: not assignable
