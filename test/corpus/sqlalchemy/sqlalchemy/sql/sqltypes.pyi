from typing import Any

from .type_api import TypeEngine

class String(TypeEngine[str]):
    def __init__(self, length: int | None = None) -> None: ...

class Integer(TypeEngine[int]): ...

class Enum(String):
    def __init__(self, *enums: Any) -> None: ...
