# `__getattr__` answers reads of unknown attributes wherever it sits: in a base class, in a
# subclass only, or, for reads on the class object, in the metaclass. Each part of a union
# receiver gets its own fallback.
from typing import reveal_type


class Base:
    def __getattr__(self, name: str) -> int:
        return 0


class Child(Base):
    known: str = ""


class Plain:
    known: str = ""


class Extended(Plain):
    def __getattr__(self, name: str) -> bytes:
        return b""


class Meta(type):
    def __getattr__(cls, name: str) -> float:
        return 0.0


class WithMeta(metaclass=Meta):
    pass


def reads(c: Child, p: Plain, e: Extended, w: WithMeta) -> None:
    reveal_type(c.known)  # E: revealed type: str
    reveal_type(c.missing)  # E: revealed type: int
    p.missing  # E: Object of class `Plain` has no attribute `missing`
    reveal_type(e.missing)  # E: revealed type: bytes
    reveal_type(WithMeta.missing)  # E: revealed type: float
    w.missing  # E: Object of class `WithMeta` has no attribute `missing`


def unions(a: Plain | Child, b: Extended | Child) -> None:
    a.missing  # E: Object of class `Plain` has no attribute `missing`
    reveal_type(b.missing)  # E: revealed type: bytes | int
    reveal_type(b.known)  # E: revealed type: str
