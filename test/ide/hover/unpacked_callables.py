from typing import Callable


# A callable whose parameter list unpacks a TypeVarTuple or a tuple shows the unpacked part in
# place, with one star.
def apply[*Ts](f: Callable[[int, *Ts], None], g: Callable[[str, *tuple[int, ...], bytes], None]) -> None:
    f
#   ^ hover: (parameter) f: def f(int, *Ts) -> None: ...
    g
#   ^ hover: def g(str, *tuple[int, ...], bytes) -> None: ...
