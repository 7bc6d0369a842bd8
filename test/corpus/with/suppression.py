# A context manager whose exit method may return true swallows exceptions, so the code after
# a `return` or `raise` inside it is still reachable; one returning `None` does not.
import contextlib


def suppressed() -> int:
    with contextlib.suppress(ValueError):
        return 1
    return 2


def not_suppressed() -> int:
    with open("f") as f:
        return 1
