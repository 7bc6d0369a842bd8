# Comparisons call the rich comparison methods; equality always has a result.
from typing import reveal_type


class Opaque:
    pass


def compare(a: int, b: int, s: str, o: Opaque, p: Opaque) -> None:
    reveal_type(a < b)  # E: revealed type: bool
    reveal_type(a == s)  # E: revealed type: bool
    reveal_type(o == p)  # E: revealed type: bool
    o < p  # E: `<` is not supported between `Opaque` and `Opaque`
    a < s  # E: `<` is not supported between `int` and `str`
    reveal_type(a in [b])  # E: revealed type: bool
