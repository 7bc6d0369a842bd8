# Re-exports a definition of defs.py under its own name.
from engine.defs import answer as answer

__all__ = ["answer"]
