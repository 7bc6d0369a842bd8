#@ action: Create TypedDict `SSe`
ße = {"a": «»1}
# === after
from typing import TypedDict
class SSe(TypedDict):
    a: int
ße = {"a": 1}
