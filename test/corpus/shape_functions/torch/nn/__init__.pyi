# A stand-in for the torch module classes: a module's registered buffers become its members.
from typing import Any

class Module:
    def register_buffer(self, name: str, tensor: Any) -> None: ...
