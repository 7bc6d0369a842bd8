# `from typing import ...` of names that `typing` has under the configured version cannot
# fail: the handlers of a `try` whose body holds only such imports never run, and a handler
# entered when a later statement fails sees the names imported. Other imports may fail.
from typing import reveal_type

try:
    from typing import cast
except ImportError:
    cast = lambda t, v: v

value = cast("int", "1")
reveal_type(value)  # E: revealed type: int

try:
    from typing import TYPE_CHECKING, overload
    import json
except ImportError:
    if not TYPE_CHECKING:
        overload = lambda f: None


@overload
def f(x: int) -> int: ...
@overload
def f(x: str) -> str: ...
def f(x):
    return x


try:
    from typing import Protocol
    import json as js
    from os import linesep
except ImportError:
    pass

reveal_type(Protocol)  # E: revealed type: type[Protocol]
linesep  # E: `linesep` may be uninitialized

try:
    from typing import NotInTyping  # E: Could not import `NotInTyping` from `typing`
except ImportError:
    NotInTyping = None

reveal_type(NotInTyping)  # E: revealed type: Unknown | None
