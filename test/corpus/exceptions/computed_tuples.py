# An `except` clause over a tuple computed at run time catches what the tuple can hold: the
# known elements and the element of an unbounded part of a concatenation; an empty tuple
# (`tuple()`, whose element type is `Never`) catches nothing.
import sys
from typing import Any, reveal_type


def extra() -> tuple[Any, ...]:
    return ()


def lookups() -> tuple[type[KeyError], ...]:
    return ()


optional_errors = (OSError,) if sys.argv else tuple()

try:
    pass
except optional_errors as e:
    reveal_type(e)  # E: revealed type: OSError
except (ValueError, TypeError) + extra() as e2:
    reveal_type(e2)  # E: revealed type: TypeError | ValueError | Unknown
except (ValueError,) + lookups() + (IndexError,) as e3:
    reveal_type(e3)  # E: revealed type: IndexError | KeyError | ValueError
except (int,) + lookups():  # E: Invalid exception class: `int` does not inherit from `BaseException`
    pass
except tuple():
    pass
