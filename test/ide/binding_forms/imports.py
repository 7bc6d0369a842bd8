# Imports with and without `as`, from the importing and from the defining module.
# --- shapes.py
def area(w: float, h: float) -> float:
#   ^ refs: main.py:3:20, main.py:10:1, shapes.py:1:5, shapes.py:11:12
#   ^ rename: surface => main.py:3:20, main.py:10:1, shapes.py:1:5, shapes.py:11:12
    return w * h


UNIT = "m"


def square(side: float) -> float:
    return area(side, side)
# --- main.py
import os
import os.path as osp
from shapes import area, UNIT as unit
#                                ^ def: shapes.py:7:1
#                                ^ refs: main.py:3:34, main.py:13:30
#                                ^ rename: suffix => main.py:3:34, main.py:13:30
#                  ^ def: shapes.py:1:5
import shapes as geometry

area(1, 2)
#^ def: shapes.py:1:5
#^ hover: (function) area: def area(
print(os.sep, osp.join("a"), unit, geometry.square(1))
#              ^ refs: main.py:2:19, main.py:13:15
#              ^ rename: paths => main.py:2:19, main.py:13:15
#                                     ^ rename: geo => main.py:8:18, main.py:13:36
