from typing import overload


def dec(f: object) -> object:
    return f


def factory(n: int) -> object:
    return dec


@dec
def plain() -> None:
    pass


@factory(1)
def called() -> None:
    pass


@overload
def over(x: int) -> int: ...
@overload
def over(x: str) -> str: ...
def over(x: object) -> object:
    return x
