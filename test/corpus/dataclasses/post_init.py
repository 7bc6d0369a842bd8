# `__post_init__` receives the `InitVar` fields, in field order.
from dataclasses import InitVar, dataclass


@dataclass
class Good:
    x: int
    scale: InitVar[int]

    def __post_init__(self, scale: int) -> None:
        pass


@dataclass
class Bad:
    x: int
    scale: InitVar[int]

    def __post_init__(self, scale: str) -> None:  # E: `__post_init__` type `(scale: str) -> None` is not assignable to expected type
        pass
