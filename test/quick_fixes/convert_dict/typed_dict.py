#@ action: Create TypedDict `Config`
config = {"host": "x", «»"port": 1}
# === after
from typing import TypedDict
class Config(TypedDict):
    host: str
    port: int
config = {"host": "x", "port": 1}
