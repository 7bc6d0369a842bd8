#@ action: Move parameter `factor` left
# --- pkg/__init__.py
# --- pkg/geometry.py
def scale(value: int, «factor»: int) -> int:
    return value * factor
# --- pkg/report.py
from pkg.geometry import scale
import pkg.geometry


def summary() -> int:
    from pkg.geometry import scale
    return scale(4, factor=5) + pkg.geometry.scale(1, 2) + scale(3, 4)
# === after pkg/geometry.py
def scale(factor: int, value: int) -> int:
    return value * factor
# === after pkg/report.py
from pkg.geometry import scale
import pkg.geometry


def summary() -> int:
    from pkg.geometry import scale
    return scale(factor=5, value=4) + pkg.geometry.scale(factor=2, value=1) + scale(factor=4, value=3)
