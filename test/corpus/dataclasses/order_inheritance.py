# The comparisons that `order=True` generates only compare instances of exactly the same
# class: deriving from such a dataclass while those comparisons still apply is reported.
from dataclasses import dataclass


@dataclass(order=True)
class Version:
    major: int


@dataclass(order=True)
class Release(Version):  # E: Cannot safely extend dataclass `Version` with `order=True`\n  Comparisons between instances of `Version` and its subclasses raise `TypeError`
    minor: int


class Plain(Version):  # E: Cannot safely extend dataclass `Version` with `order=True`
    pass


class Ordered(Version):
    def __lt__(self, other: object) -> bool:
        return True

    def __le__(self, other: object) -> bool:
        return True

    def __gt__(self, other: object) -> bool:
        return True

    def __ge__(self, other: object) -> bool:
        return True


class OnlyLess(Version):  # E: Cannot safely extend dataclass `Version` with `order=True`
    def __lt__(self, other: object) -> bool:
        return True


@dataclass
class Unordered:
    major: int


@dataclass(order=True)
class FromUnordered(Unordered):
    minor: int


class NotADataclass:
    pass


@dataclass(order=True)
class Mixed(NotADataclass, Version):  # E: Cannot safely extend dataclass `Version`
    minor: int


@dataclass(order=True)
class Build:
    number: int


# Each ordered base is named at its own place in the list.
class Both(Version, Build):  # E: Cannot safely extend dataclass `Version` # E: Cannot safely extend dataclass `Build`
    pass

