# A lambda argument takes its parameters from each overload's parameter in turn, so it is not an
# argument of unknown type: the first overload that accepts it gives the call's type, rather than
# the ambiguity of an Any argument that several overloads match.
from typing import Callable, overload, reveal_type


@overload
def apply(g: Callable[[int], int]) -> int: ...
@overload
def apply(g: Callable[[str], str]) -> str: ...
def apply(g): ...


reveal_type(apply(lambda x: x + 1))  # E: revealed type: int
reveal_type(apply(g=lambda x: x * 2))  # E: revealed type: int
reveal_type(apply(lambda x: x.upper()))  # E: revealed type: int  # E: Object of class `int` has no attribute `upper`


@overload
def pick(g: Callable[[int], int], fallback: int) -> int: ...
@overload
def pick(g: Callable[[int], int], fallback: str) -> str: ...
def pick(g, fallback): ...


def unknown(a):
    # An argument of unknown type still leaves the overloads it would choose between undecided.
    reveal_type(pick(lambda x: x, a))  # E: revealed type: Unknown
