# A branch test is decided only by what the program declares: a `Final` constant, an annotated
# name or parameter, a call whose declared return type fixes its truth, and `not`, `and` and
# `or` over such tests. An inferred type, a value chosen by a version check and a call declared
# to return plain `bool` leave both branches open. A branch after one that always runs is dead.
import sys
from typing import Final, Literal, TypedDict

ON: Final = True
INFERRED = True
OFF: Literal[False] = False

if sys.version_info >= (3, 8):
    CHOSEN = True
else:
    CHOSEN = False
FROM_VERSION: Final = CHOSEN


def no() -> Literal[False]:
    return False


def maybe() -> bool:
    return True


def same[T](x: T) -> T:
    return x


class Point(TypedDict):
    x: int


def names() -> None:
    if ON:
        pass
    else:
        print("final")  # E: This code is unreachable
    if OFF:
        print("annotated")  # E: This code is unreachable
    if INFERRED:
        pass
    else:
        print("inferred")
    if FROM_VERSION:
        pass
    else:
        print("chosen by the version")


def calls() -> None:
    if no():
        print("declared literal")  # E: This code is unreachable
    if maybe():
        print("declared bool")
    if same(OFF):
        print("generic")  # E: This code is unreachable


def operators(flag: bool) -> None:
    if not ON:
        print("not")  # E: This code is unreachable
    if OFF and flag:
        print("and")  # E: This code is unreachable
    if OFF or flag:
        print("or with an open operand")
    if ON:
        pass
    elif flag:
        print("elif")  # E: This code is unreachable


def declared_values(p: Point, cls: type[int]) -> None:
    if p:
        pass
    else:
        print("required key")  # E: This code is unreachable
    if cls:
        pass
    else:
        print("class object")  # E: This code is unreachable
