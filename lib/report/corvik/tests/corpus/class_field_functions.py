import dataclasses
from typing import Callable


def some_function(x: int) -> int:
    return x


class A:
    handler = some_function
    maybe: Callable[..., int] | None = None
    mixed: int | Callable[..., int] = 0

    def run(self) -> int:
        return self.handler(1)


@dataclasses.dataclass
class B:
    x: int
