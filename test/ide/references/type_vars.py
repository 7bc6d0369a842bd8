# A type variable declared by a call spells its own name in the call: the text inside the
# literal is one of its references, and a rename changes it with the rest. A literal holding
# another name is not.
# --- lib.py
from typing import ParamSpec, TypeVar, TypeVarTuple

T = TypeVar("T")
#^ refs: lib.py:3:1, lib.py:3:14, lib.py:14:14, lib.py:14:20, main.py:1:17
#^ rename: Item => lib.py:3:1, lib.py:3:14, lib.py:14:14, lib.py:14:20, main.py:1:17
K = TypeVar(name="K", bound=int)
#^ refs: lib.py:6:1, lib.py:6:19
P = ParamSpec("P")
#^ refs: lib.py:8:1, lib.py:8:16
Ts = TypeVarTuple("Ts")
#^ refs: lib.py:10:1, lib.py:10:20


def first(x: T) -> T:
    return x
# --- main.py
from lib import T
# --- other.py
from typing import TypeVar

U = TypeVar("T")
#^ refs: other.py:3:1
