# --- pkg/__init__.py
from .mod import helper as helper
__all__ = ["helper"]
#           ^ def: pkg/mod.py:1:5
# --- pkg/mod.py
def helper(x: int) -> int:
    return x


class Base:
    def method(self) -> int:
        return 1

    @property
    def prop(self) -> str:
        return ""
# --- star.py
def starred() -> int:
    return 1
# --- main.py
import pkg
#      ^ def: pkg/__init__.py:1:1
from pkg import helper
#                ^ def: pkg/mod.py:1:5
from pkg.mod import Base
#        ^ def: pkg/mod.py:1:1
#                    ^ def: pkg/mod.py:5:7
from star import *

helper(1)
#^ def: pkg/mod.py:1:5
helper(x=1)
#      ^ def: pkg/mod.py:1:12
pkg.helper(2)
#    ^ def: pkg/mod.py:1:5
starred()
#  ^ def: star.py:1:5
b = Base()
#    ^ def: pkg/mod.py:5:7
b.method()
# ^ def: pkg/mod.py:6:9
b.prop
#  ^ def: pkg/mod.py:10:9
value = 3
print(value)
#      ^ def: main.py:24:1
