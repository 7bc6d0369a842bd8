# Names imported from another module of the project have the types that module gives them,
# declared or inferred; a package's submodule is reached through the package.
from typing import reveal_type

import pkg.defs
from pkg.defs import LIMIT, Box, answer, inferred, names

reveal_type(answer())  # E: revealed type: int
reveal_type(inferred())  # E: revealed type: Literal['text']
reveal_type(LIMIT)  # E: revealed type: int
reveal_type(names)  # E: revealed type: list[str]
reveal_type(Box(1).get())  # E: revealed type: int
reveal_type(pkg.defs.answer())  # E: revealed type: int

wrong: str = answer()  # E: `int` is not assignable to variable `wrong` with type `str`
from pkg.defs import not_defined_here  # E: Could not import `not_defined_here` from `pkg.defs`

# --- pkg/__init__.py
# --- pkg/defs.py
from typing import Generic, TypeVar

T = TypeVar("T")


def answer() -> int:
    return 42


def inferred():
    return "text"


class Box(Generic[T]):
    def __init__(self, value: T) -> None:
        self.value = value

    def get(self) -> T:
        return self.value


LIMIT: int = 10
names = ["a", "b"]
