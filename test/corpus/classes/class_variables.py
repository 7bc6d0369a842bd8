# `ClassVar` attributes belong to the class: they cannot be assigned through an instance.
from typing import ClassVar, reveal_type


class Counter:
    instances: ClassVar[int] = 0
    label: str = "c"


def use(c: Counter) -> None:
    reveal_type(Counter.instances)  # E: revealed type: int
    Counter.instances = 1
    c.instances = 2  # E: Cannot set field `instances`
    c.label = "d"
