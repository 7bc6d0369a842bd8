#@ action: Create dataclass `Model`
def f(x):
    print({"a": 1, "a": «»"x", "b": x})
# === after
from typing import Any
from dataclasses import dataclass
def f(x):
    @dataclass
    class Model:
        a: str
        b: Any
    print({"a": 1, "a": "x", "b": x})
