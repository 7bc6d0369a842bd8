from typing import Any

class SQLModel:
    def __init_subclass__(cls, table: bool = False, **kwargs: Any) -> None: ...
