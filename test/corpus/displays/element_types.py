# Without a declared type a display joins its elements' types and widens literals; a display of
# string keys reads by key, as an anonymous typed dict.
from typing import reveal_type

reveal_type([1, 2])  # E: revealed type: list[int]
reveal_type([1, "a"])  # E: revealed type: list[int | str]
reveal_type({1, 2})  # E: revealed type: set[int]
reveal_type({"a": 1, "b": "x"})  # E: revealed type: dict[str, int | str]
reveal_type({1: "a"})  # E: revealed type: dict[int, str]
reveal_type([1 for x in ()])  # E: revealed type: list[int]
reveal_type({"a": 1 for x in ()})  # E: revealed type: dict[str, int]
reveal_type((1 for x in ()))  # E: revealed type: Generator[Literal[1]]

reveal_type({"a": 1, "b": "x"}["b"])  # E: revealed type: str
reveal_type({**{"a": 1}, "b": 2}["a"])  # E: revealed type: int
# Another string key reads the value type, as from any dict of str; another key type is refused.
reveal_type({"name": 1}["nmae"])  # E: revealed type: int


def k() -> str: ...


reveal_type({"a": "x", "b": "y"}[k()])  # E: revealed type: str
{"name": 1}[0]  # E: Invalid key for dict, got `Literal[0]`
