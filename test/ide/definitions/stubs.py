# --- lib/__init__.py
# --- lib/thing.py
def f(a):
    return a
# --- lib/thing.pyi
def f(a: int) -> int: ...
def only_in_stub() -> str: ...
# --- main.py
from lib.thing import f, only_in_stub
f(1)
#^ def: lib/thing.py:1:5
#^ decl: lib/thing.pyi:1:5
only_in_stub()
#  ^ def: lib/thing.pyi:2:5
