# A module's own function named `reveal_type` is an ordinary function: calling it reveals
# nothing, and its call has its declared result. Without a definition or an import the name
# still reveals, after telling where it comes from (see directives_used_without_import.py).
from typing import reveal_type as typing_reveal


def reveal_type(value: object) -> None: ...


reveal_type(1)
x: int = reveal_type(1)  # E: `None` is not assignable to variable `x` with type `int`
typing_reveal(1)  # E: revealed type: Literal[1]


def inner() -> None:
    def reveal_type(value: int) -> str: ...

    typing_reveal(reveal_type(1))  # E: revealed type: str
    reveal_type("a")  # E: Argument `Literal['a']` is not assignable to parameter `value`
