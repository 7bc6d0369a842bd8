# An import from a module that cannot be found (a compiled extension), made in a `try` whose
# handler catches the failed import, is a replacement the checker cannot see: a class or
# function the name already had stays its value, in the module, in its functions and in its
# importers. Without an earlier definition the name is the unknown import; a handler that does
# not catch the failed import keeps both. The missing module itself is still reported: the
# handlers give the imported names no value of their own.
from typing import reveal_type

from pkg.wrappers import ObjectProxy, accelerated, helper, only_compiled

reveal_type(ObjectProxy)  # E: revealed type: type[ObjectProxy]
reveal_type(helper)  # E: revealed type: (x: int) -> int
reveal_type(only_compiled)  # E: revealed type: Unknown
reveal_type(accelerated)  # E: revealed type: (x: int) -> int

# --- pkg/__init__.py
# --- pkg/wrappers.py
import os
from typing import reveal_type


class Base:
    def __init__(self, wrapped: object) -> None:
        self.wrapped = wrapped


class ObjectProxy(Base):
    def __init__(self, wrapped: object) -> None:
        super(ObjectProxy, self).__init__(wrapped)
        reveal_type(ObjectProxy)  # E: revealed type: type[ObjectProxy]


def helper(x: int) -> int:
    return x


try:
    from ._wrappers import ObjectProxy, helper, only_compiled  # E: Cannot find module `pkg._wrappers`
except ImportError:
    pass

reveal_type(ObjectProxy)  # E: revealed type: type[ObjectProxy]


def accelerated(x: int) -> int:
    return x


try:
    if not os.environ.get("NO_EXTENSIONS"):
        from ._wrappers import accelerated  # E: Cannot find module `pkg._wrappers`
except ImportError:
    pass

try:
    from ._wrappers import Base  # E: Cannot find module `pkg._wrappers`
except ValueError:
    pass

reveal_type(Base)  # E: revealed type: type[Base] | Unknown
