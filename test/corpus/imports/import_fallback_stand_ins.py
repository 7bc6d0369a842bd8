# A class or function that a handler of a failed import defines in place of a name the `try`
# body imports is a stand-in: where the module can be found, the name after the statement is
# the import, in the module itself, in its functions and in every module that imports it. A
# fallback value of another kind (`None`), a handler that does not catch the failed import, and
# a stand-in for a module that cannot be found merge with the import as any other definition.
from typing import reveal_type

from pkg import Proxy, helper
from pkg.mod import Fallback, Missing, OnlyOnValueError, Optional


def use(p: Proxy) -> None:
    reveal_type(p)  # E: revealed type: Proxy
    p.only_real()
    reveal_type(helper(1))  # E: revealed type: int


class Sub(Proxy):
    pass


Sub().only_real()
reveal_type(Optional)  # E: revealed type: type[Optional] | None
reveal_type(OnlyOnValueError)  # E: revealed type: type[pkg._impl.OnlyOnValueError] | type[pkg.mod.OnlyOnValueError]
reveal_type(Missing)  # E: revealed type: type[Missing] | Unknown
reveal_type(Fallback)  # E: revealed type: type[Fallback]

# --- pkg/__init__.py
from .mod import Proxy, helper

# --- pkg/_impl.py
class Proxy:
    def only_real(self) -> str:
        return ""


def helper(x: int) -> int:
    return x


class Optional: ...


class OnlyOnValueError: ...


class Fallback: ...

# --- pkg/mod.py
from typing import reveal_type

try:
    from ._impl import Proxy, helper
except ImportError:
    class Proxy:
        pass

    def helper(x: int, y: int) -> int:
        return x

try:
    from ._impl import Optional
except ImportError:
    Optional = None

try:
    from ._impl import OnlyOnValueError
except ValueError:
    class OnlyOnValueError:
        pass

try:
    from ._not_built import Missing
except ImportError:
    class Missing:
        pass

try:
    from ._impl import Fallback
except ModuleNotFoundError:
    class Fallback:
        pass


def inside() -> None:
    reveal_type(Proxy)  # E: revealed type: type[Proxy]
    Proxy().only_real()


reveal_type(Proxy)  # E: revealed type: type[Proxy]
