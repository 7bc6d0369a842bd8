# `**v` in a dict display takes any value with `keys()` and `__getitem__`, as Python does, not
# only a `Mapping`; anything else is reported and left out of the key and value types.
from typing import Iterable, reveal_type


class KeysAndItems:
    def keys(self) -> Iterable[str]: ...
    def __getitem__(self, key: str) -> int: ...


class KeysOnly:
    def keys(self) -> Iterable[str]: ...


def displays(v: KeysAndItems, k: KeysOnly, n: int, m: dict[bytes, float]):
    reveal_type({**v})  # E: revealed type: dict[str, int]
    reveal_type({**v, b"x": 1.0})  # E: revealed type: dict[bytes | str, float | int]
    reveal_type({**m, **v})  # E: revealed type: dict[bytes | str, float | int]
    {**k}  # E: Expected a mapping, got KeysOnly
    reveal_type({**n, "a": 1})  # E: Expected a mapping, got int  # E: revealed type: dict[str, int]
