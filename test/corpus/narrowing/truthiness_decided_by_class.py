# Some values are truthy by their class alone: an instance of a final class that defines nothing
# that could make it falsy, or a TypedDict with a required key. A falsy test removes them, and
# `or` / `and` stop at them.
from typing import NotRequired, TypedDict, final, reveal_type


@final
class Token:
    pass


@final
class Sized:
    def __len__(self) -> int:
        return 0


class Open:
    pass


class Movie(TypedDict):
    title: str


class Options(TypedDict):
    verbose: NotRequired[bool]


def final_instance(t: Token | None, s: Sized | None, o: Open | None) -> None:
    if t:
        reveal_type(t)  # E: revealed type: Token
    else:
        reveal_type(t)  # E: revealed type: None
    if not s:
        reveal_type(s)  # E: revealed type: Sized | None
    if not o:
        reveal_type(o)  # E: revealed type: Open | None


def typed_dicts(m: Movie | None, opts: Options | None) -> None:
    if not m:
        reveal_type(m)  # E: revealed type: None
    if not opts:
        reveal_type(opts)  # E: revealed type: Options | None


def boolean_operators(t: Token, n: int) -> None:
    reveal_type(t or n)  # E: revealed type: Token
    reveal_type(t and n)  # E: revealed type: int
