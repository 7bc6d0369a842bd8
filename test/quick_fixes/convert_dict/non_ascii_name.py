#@ action: Create TypedDict `ÉlanVital`
élan_vital = {"a": «»1}
# === after
from typing import TypedDict
class ÉlanVital(TypedDict):
    a: int
élan_vital = {"a": 1}
