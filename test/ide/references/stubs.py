# --- lib/__init__.py
# --- lib/thing.py
def f(a):
#   ^ refs: lib/thing.py:1:5, lib/thing.pyi:1:5, main.py:1:23, main.py:2:1
    return a


class Widget:
    def draw(self):
#       ^ refs: lib/thing.py:7:9, lib/thing.pyi:5:9, main.py:3:10
        pass
# --- lib/thing.pyi
def f(a: int) -> int: ...


class Widget:
    def draw(self) -> None: ...
# --- main.py
from lib.thing import f, Widget
f(1)
Widget().draw()
# --- other/__init__.py
# --- other/thing.py
def f(a):
#   ^ refs: other/thing.py:1:5
    return a
