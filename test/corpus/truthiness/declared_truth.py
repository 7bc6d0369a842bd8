# A branch test whose value a declared type fixes decides which paths go on: a TypedDict with
# a required key is never empty, and an instance whose `__bool__` is declared to return a
# literal has that truth. A path that the test excludes needs no `return`.
from typing import Literal, TypedDict


class Point(TypedDict):
    x: int


class MaybePoint(TypedDict, total=False):
    x: int


class Empty:
    def __bool__(self) -> Literal[False]:
        return False


def required_key(p: Point) -> int:  # !E: missing an explicit `return`
    if p:
        return 1


def no_required_key(p: MaybePoint) -> int:  # E: one or more paths are missing an explicit `return`
    if p:
        return 1


def declared_false(e: Empty) -> int:  # !E: missing an explicit `return`
    if not e:
        return 1


ORIGIN: Point = {"x": 0}


def annotated_global() -> int:  # !E: missing an explicit `return`
    if ORIGIN:
        return 1
