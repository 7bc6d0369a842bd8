# `total=False`, `Required` and `ReadOnly` qualify TypedDict keys.
from typing import Required, TypedDict

from typing_extensions import ReadOnly


class Options(TypedDict, total=False):
    debug: bool
    name: Required[str]


class Frozen(TypedDict):
    id: ReadOnly[int]


def use(o: Options, f: Frozen) -> None:
    a: Options = {"name": "x"}
    b: Options = {"debug": True}  # E: Missing required key `name` for TypedDict `Options`
    f["id"] = 2  # E: Key `id` in TypedDict `Frozen` is read-only
