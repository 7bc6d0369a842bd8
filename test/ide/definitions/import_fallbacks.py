# Where an imported name leads when the module does not simply define it: a submodule the
# package never imports, a module-level `__getattr__`, a stub that only lists the name in
# `__all__` (the source beside it defines it), two modules re-exporting it from each other
# (the import itself), and a module imported under another name.
# --- pkg/__init__.py
# --- pkg/sub.py
"""Sub doc."""
X = 1
# --- lazy.py
def __getattr__(name: str) -> int: ...
# --- listed.pyi
__all__ = ["only"]
# --- listed.py
def only() -> int:
    return 1
# --- cyc_a.py
from cyc_b import loop as loop
# --- cyc_b.py
from cyc_a import loop as loop
# --- mm.py
V = 1
# --- main.py
import random
from pkg import sub
#                ^ def: pkg/sub.py:1:1
from lazy import anything
#                 ^ def: lazy.py:1:5
from listed import only
#                   ^ def: listed.py:1:5
from cyc_a import loop
#                  ^ def: main.py:8:19
import mm as np
np.V
#^ def: mm.py:1:1
#  ^ def: mm.py:1:1
if random.random():
    x = 1
else:
    x = 2
print(x)
#     ^ def: main.py:15:5, main.py:17:5
