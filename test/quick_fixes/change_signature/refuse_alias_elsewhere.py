#@ refuse: Move parameter
#@ refuse: Remove parameter
# --- pkg/__init__.py
# --- pkg/geometry.py
def scale(value: int, «factor»: int) -> int:
    return value
# --- pkg/alias.py
from pkg.geometry import scale as s

y = s(1, 2)
