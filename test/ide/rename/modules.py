# Renames seen from other modules: an aliased import keeps its alias, a name the importing
# module binds already refuses, and so does a variable that the rename would split.
# --- shapes.py
def area(w: float, h: float) -> float:
#   ^ rename: surface => other.py:1:20, plain.py:1:20, plain.py:2:9, shapes.py:1:5, uses.py:1:20
#   ^ rename: measure => refused: `measure` is already defined in that scope, at plain.py:3
    return w * h
#              ^ rename: height => shapes.py:1:20, shapes.py:4:16, uses.py:3:20


class Loader:
    def __init__(self, ignore_missing: bool = False) -> None:
#                      ^ rename: skip_missing => shapes.py:9:24, shapes.py:11:31, uses.py:4:8
        self.ignore_missing = ignore_missing
# --- fast.py
def speed() -> int:
#   ^ rename: velocity => refused: Cannot rename `speed` to `velocity`: `speed` at optional.py:4 would be left behind, bound apart from the rest
    return 1
# --- uses.py
from shapes import area as measure, Loader

total = measure(1, h=2)
Loader(ignore_missing=True)
#        ^ refs: shapes.py:9:24, shapes.py:11:31, uses.py:4:8
#        ^ rename: skip => shapes.py:9:24, shapes.py:11:31, uses.py:4:8
# --- plain.py
from shapes import area
width = area(1, 2)
measure = width
# --- other.py
from shapes import area as a
print(a(1, 2))
# --- optional.py
try:
    from fast import speed
except ImportError:
    speed = None
if speed:
    print(speed())
