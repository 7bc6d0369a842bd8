# Field order: inherited fields first, keyword-only ones last; a field without a default may
# not follow one with a default unless it is keyword-only.
from dataclasses import KW_ONLY, dataclass, field


@dataclass(kw_only=True)
class Base:
    a: int


@dataclass
class Child(Base):
    b: str


@dataclass
class WithSentinel:
    a: int = 0
    _: KW_ONLY
    b: int


@dataclass
class Bad:
    a: int = 0
    b: int  # E: Dataclass field `b` without a default may not follow dataclass field with a default


@dataclass
class SubOfBad(Bad):
    c: int = 0


@dataclass
class SelfField:
    self: int


def build(n: int, s: str) -> None:
    Child(s, a=n)
    Child(n, s)  # E: Argument `int` is not assignable to parameter `b` with type `str` # E: Expected argument `a` to be passed by name
    WithSentinel(1, b=n)
    SelfField(self=n)
