#@ refuse: Make `get` top-level
from typing import overload


class Store:
    @overload
    def get(self, key: int) -> int: ...
    @overload
    def get(self, key: str) -> str: ...
    def «get»(self, key: int | str) -> int | str:
        return key
