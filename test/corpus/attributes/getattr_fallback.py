# A class with `__getattr__` answers reads of unknown attributes with its return type.
from typing import reveal_type


class Dynamic:
    known: int = 0

    def __getattr__(self, name: str) -> str:
        return name


def use(d: Dynamic) -> None:
    reveal_type(d.known)  # E: revealed type: int
    reveal_type(d.anything)  # E: revealed type: str
