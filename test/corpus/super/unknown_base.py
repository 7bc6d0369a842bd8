# A class with a base whose type is unknown (an unresolved import, a value of type `Any`)
# accepts any constructor arguments, through `super()` as much as when it is called; the other
# members found through `super()` are still the known ones.
from typing import Any, reveal_type

Unknown: Any = object


class Known:
    def f(self) -> int: ...


class Item(Unknown):
    def __init__(self, *items: int) -> None:
        super().__init__(items, label="all")
        reveal_type(super().__init__)  # E: revealed type: Unknown
        super().__new__(Item, 1)


class Mixed(Known, Unknown):
    def __init__(self) -> None:
        super().__init__(1, 2)
        reveal_type(super().f())  # E: revealed type: int


class Plain(Known):
    def __init__(self) -> None:
        super().__init__(1)  # E: Expected 0 positional arguments, got 1 in function `object.__init__`

