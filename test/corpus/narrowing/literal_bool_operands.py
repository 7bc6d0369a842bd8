# The literal `True` in an `and` and the literal `False` in an `or` decide nothing, so the
# other operands narrow as if they stood alone; `or True` keeps the whole test from narrowing.
from typing import reveal_type


def skipped_operands(x: int | None, y: str | None) -> None:
    if False or x:
        reveal_type(x)  # E: revealed type: int
    if True and x is not None and True:
        reveal_type(x)  # E: revealed type: int
    if False or x is None or False:
        pass
    else:
        reveal_type(x)  # E: revealed type: int
    if x is None or True:
        reveal_type(x)  # E: revealed type: int | None
    if x is not None and y is not None or True:
        reveal_type(y)  # E: revealed type: str | None


def stored_condition_of_itself(x: int | None) -> None:
    # A condition stored in terms of its own earlier value expands once, not for ever.
    ok = x is not None
    ok = ok and x
    if ok:
        reveal_type(ok)  # E: revealed type: int
