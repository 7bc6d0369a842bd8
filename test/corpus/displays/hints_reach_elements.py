# A declared type reaches the elements of a display and the parameters of a lambda.
from typing import Callable, reveal_type

floats: list[float] = [1, 2]
reveal_type(floats)  # E: revealed type: list[float]
strs: list[str] = []
reveal_type(strs)  # E: revealed type: list[str]
table: dict[str, int] = {}
reveal_type(table)  # E: revealed type: dict[str, int]
pair: tuple[float, ...] = (1, 2)
reveal_type(pair)  # E: revealed type: tuple[float, ...]
f: Callable[[int], int] = lambda x: x
reveal_type(f)  # E: revealed type: (int) -> int
