# A class's own type parameter list makes it generic over those parameters.
from typing import reveal_type


class Box[T]:
    def __init__(self, item: T) -> None:
        self.item = item

    def get(self) -> T:
        return self.item


class Pair[K, V: (int, str)]:
    key: K
    value: V


def use(b: Box[int], p: Pair[str, int]) -> None:
    reveal_type(b.get())  # E: revealed type: int
    reveal_type(Box("x"))  # E: revealed type: Box[str]
    reveal_type(p.value)  # E: revealed type: int
