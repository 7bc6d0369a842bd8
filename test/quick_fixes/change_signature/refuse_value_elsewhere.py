#@ refuse: Move parameter
#@ refuse: Remove parameter
# --- pkg/__init__.py
# --- pkg/geometry.py
def scale(value: int, «factor»: int) -> int:
    return value
# --- pkg/report.py
from pkg.geometry import scale

handlers = [scale]
