#@ action: Create TypedDict `Model`
settings = {"db": {"host": «»"h"}, "debug": True}
# === after
from typing import TypedDict
class Model(TypedDict):
    host: str
settings = {"db": {"host": "h"}, "debug": True}
