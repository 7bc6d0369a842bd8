# A callable whose parameter list unpacks a tuple or a TypeVarTuple prints the way its list is
# written: the unpacked part in place, starred.
from typing import Callable, Unpack, reveal_type


def show[*Ts](
    head: Callable[[int, *Ts], None],
    only: Callable[[*Ts], None],
    legacy: Callable[[Unpack[Ts]], None],
    ints: Callable[[*tuple[int, ...]], None],
    between: Callable[[str, *tuple[int, ...], bytes], None],
    fixed: Callable[[int, *tuple[str, int]], None],
) -> None:
    reveal_type(head)  # E: revealed type: (int, *Ts) -> None
    reveal_type(only)  # E: revealed type: (*Ts) -> None
    reveal_type(legacy)  # E: revealed type: (*Ts) -> None
    reveal_type(ints)  # E: revealed type: (*tuple[int, ...]) -> None
    reveal_type(between)  # E: revealed type: (str, *tuple[int, ...], bytes) -> None
    reveal_type(fixed)  # E: revealed type: (int, str, int) -> None
    # E: `(str, *tuple[int, ...], bytes) -> None` is not assignable to variable `head` with type
    #  `(int, *Ts) -> None`
    head = between


# A named `*args` keeps its name and its one star.
def named[*Ts](x: int, *args: *tuple[int, *Ts]) -> None: ...


reveal_type(named)  # E: revealed type: [*Ts](x: int, *args: *tuple[int, *Ts]) -> None
