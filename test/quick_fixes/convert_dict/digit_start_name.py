#@ action: Create dataclass `Model2d`
_2d: dict[str, float] = {"x": «»1.0}
# === after
from dataclasses import dataclass
@dataclass
class Model2d:
    x: float
_2d: dict[str, float] = {"x": 1.0}
