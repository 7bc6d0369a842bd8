# Module-level names declared with a type: the value must fit the declaration, later
# assignments are checked against it, and other modules see the declared type (see
# imported_declarations.py).
from typing import Final, reveal_type

count: int = "three"  # E: is not assignable to variable `count` with type `int`
ratio: float = 1
label: str
maybe: int | None = None
LIMIT: Final = 10
MAXIMUM: Final[int] = 20

label = "first"
count = 4
count = b"four"  # E: is not assignable to variable `count` with type `int`
reveal_type(maybe)  # E: revealed type: int | None


class Settings:
    retries: int = "many"  # E: is not assignable to variable `retries` with type `int`
    timeout: float
    name: str = "service"


reveal_type(Settings.retries)  # E: revealed type: int
