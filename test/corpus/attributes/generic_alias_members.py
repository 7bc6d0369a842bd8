# A specialised class object reads the generic alias's own members, and every other name from
# its class: the alias forwards those reads to its origin, so a name the class lacks is missing.
from typing import reveal_type


class Box[T]:
    size: int = 0

    @classmethod
    def make(cls) -> "Box[T]": ...


reveal_type(Box[int].size)  # E: revealed type: int
reveal_type(Box[int].__origin__)  # E: revealed type: TypeAliasType | type[Any]
reveal_type(list[int].__name__)  # E: revealed type: str
Box[int].absent  # E: Class `Box` has no class attribute `absent`
list[int].absent  # E: Class `list` has no class attribute `absent`


def through_values(t: type[Box[int]], u: type[Box]) -> None:
    reveal_type(t.size)  # E: revealed type: int
    t.absent  # E: Class `Box` has no class attribute `absent`
    u.absent  # E: Class `Box` has no class attribute `absent`
