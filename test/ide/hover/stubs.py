# --- lib.py
class Foo:
    """Foo from the source."""

    def method(self):
        """method from the source."""
        return 1


def func():
    """func from the source."""
    return 1


def documented():
    """From the source."""
    return 1
# --- lib.pyi
# The stub declares without docstrings, except `documented`.
class Foo:
#     ^ hover: Foo from the source.
    def method(self) -> int: ...

def func() -> int: ...

def documented() -> int:
    """From the stub."""
# --- main.py
from lib import Foo, documented, func

Foo
#^ hover: Foo from the source.
K = Foo
K
#^ hover: Foo from the source.
Foo()
#^ hover: Foo from the source.
Foo().method()
#      ^ hover: method from the source.
func()
#^ hover: func from the source.
documented()
#^ hover: From the stub.
