# An attribute declared in the class body and assigned only on some paths of `__init__` may be
# read before it is set. A dataclass whose generated `__init__` sets its fields and a
# `ClassVar` are never reported; neither is an attribute every path assigns.
from dataclasses import dataclass
from typing import ClassVar


def cond() -> bool: ...


class Partial:
    x: int  # E: Attribute `x` may be uninitialized

    def __init__(self) -> None:
        if cond():
            self.x = 1


class Complete:
    x: int

    def __init__(self) -> None:
        if cond():
            self.x = 1
        else:
            self.x = 2


class Shared:
    x: ClassVar[int]

    def __init__(self) -> None:
        if cond():
            type(self).x = 1


@dataclass(init=False)
class OwnInit:
    x: int  # E: Attribute `x` may be uninitialized

    def __init__(self) -> None:
        if cond():
            self.x = 1


@dataclass
class Generated:
    x: int

    def __post_init__(self) -> None:
        if cond():
            self.x = 1


class BodyBranch:
    if cond():
        y = 1  # E: Attribute `y` may be uninitialized


class SetInFinally:
    # The `finally` body runs after the early `return` too, so every path sets `x`.
    x: int

    def __init__(self) -> None:
        try:
            if cond():
                return
        finally:
            self.x = 1



class SetInTryAfterReturn:
    # A `finally` body that leaves `x` alone does not make the `try` body's assignment count
    # at a `return` before it.
    x: int  # E: Attribute `x` may be uninitialized

    def __init__(self) -> None:
        try:
            if cond():
                return
            self.x = 1
        finally:
            pass


class HandlerReturns:
    # The handler returns where the assignment failed.
    x: int  # E: Attribute `x` may be uninitialized

    def __init__(self, text: str) -> None:
        try:
            self.x = int(text)
        except ValueError:
            return


class SetInTryAndFinally:
    x: int

    def __init__(self) -> None:
        try:
            if cond():
                return
            self.x = 1
        finally:
            self.x = 2
