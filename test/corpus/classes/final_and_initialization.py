# A `Final` attribute declared without a value must get one in `__init__`.
from typing import Final


class Config:
    limit: Final[int]  # E: Final attribute declared in class body must be initialized with a value or in `__init__`
    name: Final[str]

    def __init__(self) -> None:
        self.name = "x"
