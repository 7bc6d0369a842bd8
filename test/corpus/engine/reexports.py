# A name re-exported through another module keeps its type; a stub next to a module is what
# importers see.
from typing import reveal_type

from reexported import answer as again
from stubbed import from_stub

reveal_type(again())  # E: revealed type: int
reveal_type(from_stub())  # E: revealed type: bytes

# --- defs.py
def answer() -> int:
    return 42

# --- reexported.py
from defs import answer as answer

__all__ = ["answer"]

# --- stubbed.py
def from_stub():
    return "the source is not read"

# --- stubbed.pyi
def from_stub() -> bytes: ...
