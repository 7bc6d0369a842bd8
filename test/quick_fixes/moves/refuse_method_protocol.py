#@ refuse: Make `close` top-level
from typing import Protocol


class Closable(Protocol):
    def «close»(self) -> None: ...
