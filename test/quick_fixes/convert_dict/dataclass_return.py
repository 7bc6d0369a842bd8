#@ action: Create dataclass `LoadSettings`
import os
def load_settings():
    return {"k": «»1}
# === after
from dataclasses import dataclass
import os
def load_settings():
    @dataclass
    class LoadSettings:
        k: int
    return {"k": 1}
