# A `**` argument passes for sure the keys that narrowing found in it, so an unpacked
# positional argument of unknown length stops before the parameters those keys fill.
from typing import NotRequired, TypedDict


class Options(TypedDict):
    b: NotRequired[str]


def f(a: int, b: str) -> None: ...


def calls(xs: list[int], opts: Options) -> None:
    if "b" in opts:
        f(*xs, **opts)
    # E: Argument `int` is not assignable to parameter `b` with type `str`
    f(*xs, **opts)
