# A class with a base of type `Any` may be anything at runtime, also a coroutine or a value
# meant to be dropped: its instances are never reported as unused results.
from typing import Any, Coroutine


class Loose(Any):
    pass


class Looser(Loose):
    pass


class Strict:
    pass


def loose() -> Loose:
    return Loose()


def looser() -> Looser:
    return Looser()


def strict() -> Strict:
    return Strict()


class LooseCoroutine(Coroutine[Any, Any, int], Any):
    pass


def loose_coroutine() -> LooseCoroutine: ...


def calls() -> None:
    loose()
    looser()
    loose_coroutine()
    strict()  # E: Result of call expression is of type `Strict` and is not used
