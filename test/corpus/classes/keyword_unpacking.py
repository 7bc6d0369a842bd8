# `**` in a class's keyword list: a TypedDict value spreads its keys as class keywords; any
# other mapping needs `str` keys and gives no keyword the checker can see.
from typing import Any, TypedDict


class Options(TypedDict):
    flag: bool


class Base:
    def __init_subclass__(cls, **kwargs: Any) -> None:
        pass


def make(opts: Options, names: dict[str, int], numbers: dict[int, int]) -> None:
    class A(Base, **opts):
        pass

    class B(Base, **names):
        pass

    class C(Base, **numbers):  # E: Expected argument after ** to have `str` keys, got: int
        pass

    class D(Base, **3):  # E: Expected argument after ** to be a mapping, got: Literal[3]
        pass
