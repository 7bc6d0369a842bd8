# Renaming a class edits its uses inside type comments, as it edits those inside quoted
# annotations.
# --- shapes.py
from typing import List


class Shape:
#     ^ rename: Figure => shapes.py:4:7, shapes.py:9:29, shapes.py:12:35, uses.py:1:20, uses.py:3:24, uses.py:6:28
    pass


registry = []  # type: List[Shape]


def first(shapes):  # type: (List[Shape]) -> object
    return shapes[0]
# --- uses.py
from shapes import Shape

square = None  # type: Shape


def draw(shape):  # type: (Shape) -> None
#         ^ rename: sketch => uses.py:6:10, uses.py:9:12
#                           ^ rename: Form => shapes.py:4:7, shapes.py:9:29, shapes.py:12:35, uses.py:1:20, uses.py:3:24, uses.py:6:28
    return shape
