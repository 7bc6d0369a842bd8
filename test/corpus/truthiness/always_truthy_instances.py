# An instance of a class of this project that nobody can subclass, and that defines nothing that
# could make an instance falsy, is always true as a condition. Dataclasses, protocols, abstract
# classes, classes open to subclassing and the standard library's classes are not reported.
from abc import ABC
from dataclasses import dataclass
from typing import final


@final
class Token:
    pass


@final
class Sized:
    def __len__(self) -> int:
        return 0


class Open:
    pass


@final
@dataclass
class Point:
    x: int


@final
class Base(ABC):
    pass


def conditions(t: Token, s: Sized, o: Open, p: Point, b: Base, n: int, text: str, ob: object):
    if t:  # E: Instance of `Token` used as condition. It's equivalent to `True`
        pass
    while t:  # E: Instance of `Token` used as condition. It's equivalent to `True`
        break
    [t for _ in range(3) if t]  # E: Instance of `Token` used as condition
    if s:  # !E: used as condition
        pass
    if o:  # !E: used as condition
        pass
    if p:  # !E: used as condition
        pass
    if b:  # !E: used as condition
        pass
    if n or text or ob:  # !E: used as condition
        pass
