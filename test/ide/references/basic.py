# --- lib.py
def compute(value: int) -> int:
    return value * 2


class Shape:
    size: int = 0

    def area(self) -> int:
        return self.size
# --- main.py
from lib import compute, Shape
import lib

compute(1)
#  ^ refs: lib.py:1:5, main.py:1:17, main.py:4:1, main.py:6:5
lib.compute(value=2)

s = Shape()
s.area()
# ^ refs: lib.py:8:9, main.py:9:3
print(s.size)
#        ^ refs: lib.py:6:5, lib.py:9:21, main.py:11:9
