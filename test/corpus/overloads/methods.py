# Overloaded methods are resolved after binding the receiver.
from typing import overload, reveal_type


class Store:
    @overload
    def get(self, key: int) -> bytes: ...
    @overload
    def get(self, key: str) -> str: ...
    def get(self, key: int | str) -> bytes | str:
        return b"" if isinstance(key, int) else ""


def use(s: Store, n: int, k: str) -> None:
    reveal_type(s.get(n))  # E: revealed type: bytes
    reveal_type(s.get(k))  # E: revealed type: str
    s.get(None)  # E: No matching overload found for function
