# A deprecated function is reported where it is used whatever its form: generic, overloaded, or
# a generic method read through an instance.
from typing import overload

from typing_extensions import deprecated


@deprecated("use plain")
def generic[T](x: T) -> T:
    return x


@overload
def several(x: int) -> int: ...
@overload
def several(x: str) -> str: ...
@deprecated("use plain")
def several(x: int | str) -> int | str:
    return x


class K:
    @deprecated("old")
    def pick[T](self, x: T) -> T:
        return x

    def keep[T](self, x: T) -> T:
        return x


def plain[T](x: T) -> T:
    return x


generic(1)  # E: `generic` is deprecated
several(1)  # E: `several` is deprecated
K().pick(1)  # E: `K.pick` is deprecated
plain(1)  # !E: deprecated
K().keep(1)  # !E: deprecated
