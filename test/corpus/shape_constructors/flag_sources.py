# A class's `Flag` type parameter is inferred at construction, so its constructors must take it
# from one argument: the same one, with the same default, in every signature.
from typing import overload

from dimkits import Flag


class Direct[F: Flag[bool]]:
    def __init__(self, flag: F) -> None: ...


class ThroughNew[F: Flag[int]]:
    def __new__(cls, n: F) -> "ThroughNew[F]": ...


class Overloaded[F: Flag[bool]]:
    @overload
    def __init__(self, flag: F = True) -> None: ...
    @overload
    def __init__(self, flag: F = True, extra: int = 0) -> None: ...
    def __init__(self, flag: F = True, extra: int = 0) -> None: ...


class Unbound[F: Flag[int]]:  # E: `Flag` type parameter `F` must directly annotate exactly one constructor parameter, found 0
    def __init__(self, n: int) -> None: ...


class Twice[F: Flag[int]]:  # E: `Flag` type parameter `F` must directly annotate exactly one constructor parameter, found 2
    def __init__(self, a: F, b: F) -> None: ...


class BadDefault[F: Flag[str]]:  # E: Default for parameter binding `Flag[str]` type parameter `F` must be a `str` literal, got `Literal[True]`
    def __init__(self, mode: F = True) -> None: ...


class OtherDefaults[F: Flag[bool]]:  # E: Parameter binding `Flag` type parameter `F` must have the same default in every constructor signature
    @overload
    def __init__(self, flag: F = True) -> None: ...
    @overload
    def __init__(self, flag: F = False, extra: int = 0) -> None: ...
    def __init__(self, flag: F = True, extra: int = 0) -> None: ...


class OtherArgument[F: Flag[bool]]:  # E: `Flag` type parameter `F` must bind from the same constructor argument in every signature
    @overload
    def __init__(self, flag: F) -> None: ...
    @overload
    def __init__(self, *, flag: F) -> None: ...
    def __init__(self, *args: object, **kwargs: object) -> None: ...


# Only a parameter annotated with the bare name of the class's own parameter binds it: not
# `*args`, not a subscript of it, not a parameter of the method itself.
class Starred[F: Flag[bool]]:  # E: `Flag` type parameter `F` must directly annotate exactly one constructor parameter, found 0
    def __init__(self, *flags: F) -> None: ...


class Wrapped[F: Flag[bool]]:  # E: `Flag` type parameter `F` must directly annotate exactly one constructor parameter, found 0
    def __init__(self, flags: list[F]) -> None: ...


class MethodOwn[F: Flag[bool]]:  # E: `Flag` type parameter `F` must directly annotate exactly one constructor parameter, found 0
    def __init__[G: Flag[bool]](self, flag: G) -> None: ...


class KeywordOnly[F: Flag[bool]]:
    def __init__(self, *, flag: F) -> None: ...
