# A default that does not fit its parameter is reported once, at the definition: a call that
# leaves the argument out is not its mistake. A default that a type argument of the call makes
# wrong is the call's.
from typing import TypeVar, reveal_type

T = TypeVar("T")


def annotated(x: int = "a", y: str = "b") -> None: ...  # E: Default `Literal['a']` is not assignable


def generic(x: T = "a") -> T: ...


class Box[V]:
    def get(self, default: V = 1) -> V: ...


def callers(s: Box[str]) -> None:
    annotated()
    annotated(1)
    annotated(y="c")
    reveal_type(generic())  # E: revealed type: str
    s.get()  # E: Argument `Literal[1]` is not assignable to parameter `default` with type `str`
