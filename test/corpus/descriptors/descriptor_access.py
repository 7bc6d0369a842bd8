# A class attribute holding a descriptor reads through the descriptor's `__get__`; one
# without `__get__` reads as the descriptor object itself.
from typing import Any, reveal_type


class Plain:
    pass


class IntField:
    def __get__(self, obj: object, owner: Any) -> int:
        return 0

    def __set__(self, obj: object, value: int) -> None: ...


class Model:
    plain = Plain()
    field = IntField()


def use(m: Model) -> None:
    reveal_type(m.plain)  # E: revealed type: Plain
    reveal_type(m.field)  # E: revealed type: int
    m.field = 1
    m.field = "x"  # E: Argument `Literal['x']` is not assignable to parameter `value` with type `int`
