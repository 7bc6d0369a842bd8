# A type comment declares a class field's type but puts nothing in `__annotations__`, so it
# makes no dataclass, named-tuple or typed-dict field.
from dataclasses import dataclass
from typing import NamedTuple, Optional, reveal_type


@dataclass
class Config:
    name: str
    retries = None  # type: Optional[int]


Config("a")
Config("a", 2)  # E: Expected 1 positional argument, got 2
reveal_type(Config.retries)  # E: revealed type: int | None


class Row(NamedTuple):
    key: str
    size = 0  # type: float


Row("k")
Row("k", 1)  # E: Expected 1 positional argument, got 2
reveal_type(Row.size)  # E: revealed type: float
