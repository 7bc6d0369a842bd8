#@ action: Create TypedDict `KिX`
kि_x = {"a": «»1}
# === after
from typing import TypedDict
class KिX(TypedDict):
    a: int
kि_x = {"a": 1}
