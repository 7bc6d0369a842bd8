from typing import Any, ClassVar

class DeclarativeBase:
    metadata: ClassVar[Any]
    __tablename__: Any
    def __init__(self, **kw: Any) -> None: ...
