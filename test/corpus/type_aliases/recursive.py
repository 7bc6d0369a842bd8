# A type alias may refer to itself.
from typing import reveal_type

type Json = dict[str, Json] | list[Json] | str | int | None


def use(j: Json) -> None:
    if isinstance(j, str):
        reveal_type(j)  # E: revealed type: str
    ok: Json = {"a": [1, "b", None]}
    bad: Json = b"x"  # E: is not assignable to variable `bad`
