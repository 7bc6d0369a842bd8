# The metaclass of a class must be compatible with the metaclasses of its bases.
from typing import Generic, ParamSpec, TypeVar, reveal_type

from typing_extensions import TypeVar as DefaultedTypeVar


class MetaA(type):
    pass


class MetaB(type):
    pass


class WithA(metaclass=MetaA):
    pass


class WithB(metaclass=MetaB):
    pass


class Both(WithA, WithB):  # E: which is not compatible with metaclass
    pass


class DerivedMeta(MetaA):
    pass


class Fine(WithA, metaclass=DerivedMeta):
    pass


class NotAType(metaclass=int):  # E: which is not a subclass of `type`
    pass


# A generic metaclass applied to an old-style type variable is reported, and the class keeps
# the metaclass with that variable made gradual (its default, else `Any`), not the variable.
T = TypeVar("T")
D = DefaultedTypeVar("D", default=int)
P = ParamSpec("P")


class ElementMeta(type, Generic[T]):
    pass


class DefaultedMeta(type, Generic[T, D]):
    pass


class SignatureMeta(type, Generic[P]):
    pass


class OverElement(metaclass=ElementMeta[T]):  # E: Metaclass may not be an unbound generic
    pass


class OverDefault(metaclass=DefaultedMeta[str, D]):  # E: Metaclass may not be an unbound generic
    pass


class OverSignature(metaclass=SignatureMeta[P]):  # E: Metaclass may not be an unbound generic
    pass


reveal_type(type(OverElement))  # E: revealed type: ElementMeta[Unknown]
reveal_type(type(OverDefault))  # E: revealed type: DefaultedMeta[str]
reveal_type(type(OverSignature))  # E: revealed type: SignatureMeta[...]


# A generic metaclass's methods, read through a class, take the arguments that the class's
# `metaclass=` gave the metaclass, also through a generic metaclass's base.
class FactoryMeta(type, Generic[T]):
    def make(cls) -> T: ...


class IntFactory(metaclass=FactoryMeta[int]):
    pass


class ListFactoryMeta(FactoryMeta[T]):
    def many(cls) -> list[T]: ...


class StrFactory(metaclass=ListFactoryMeta[str]):
    pass


reveal_type(IntFactory.make())  # E: revealed type: int
reveal_type(StrFactory.make())  # E: revealed type: str
reveal_type(StrFactory.many())  # E: revealed type: list[str]
