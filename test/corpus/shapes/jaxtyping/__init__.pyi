# A small stand-in for jaxtyping: the dtype wrappers the checker reads as shapes.
from typing import Any

Float: Any
Float32: Any
Int: Any
Shaped: Any
