from typing import Any

class Schema:
    def __init__(self, schema: dict[str, Any] | None = None) -> None: ...
