# A member given `None` by a chained assignment (`self.a = self.b = None`, or `a = b = None` in
# the class body) holds later values as one given `None` alone does.
from typing import reveal_type


class Settings:
    low = high = None

    def __init__(self) -> None:
        self.omit = self.include = None
        self.single = None
        self.empty = self.none_yet = ()

    def setup(self) -> None:
        self.omit = [1]
        self.include = ["a"]
        self.single = [1]
        self.low = 1
        self.high = "x"
        self.empty = (1, 2)


def read(s: Settings) -> None:
    reveal_type(s.omit)  # E: revealed type: Unknown | None
    reveal_type(s.low)  # E: revealed type: Unknown | None


class Counts:
    def __init__(self) -> None:
        # Other values shared by several targets keep their own type.
        self.first = self.second = 0

    def bump(self) -> None:
        self.first = "x"  # E: `Literal['x']` is not assignable to attribute `first` with type `int`
