# A lambda's parameters keep their kinds: a keyword-only one cannot take a positional argument,
# a positional-only one cannot be passed by keyword.
from typing import Callable, Protocol


class KeywordK(Protocol):
    def __call__(self, *, k: int) -> str: ...


a: KeywordK = lambda *, k: str(k)
b: KeywordK = lambda k: str(k)
c: Callable[[int], str] = lambda k, /: str(k)
# E: `(*, k: Unknown) -> str` is not assignable to variable `d` with type `(int) -> str`
d: Callable[[int], str] = lambda *, k: str(k)
# E: `(k: Unknown, /) -> Literal['']` is not assignable to variable `e` with type `KeywordK`
e: KeywordK = lambda k, /: ""
