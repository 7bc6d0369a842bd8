# The header of a class decides its kind: a protocol (whose members include its protocol
# bases'), a named tuple, a typed dict.
from typing import NamedTuple, Protocol, TypedDict, reveal_type


class P(Protocol):
    x: int

    def f(self): ...


class Q(P, Protocol):
    y: int


class HasXY:
    x: int = 0
    y: int = 0

    def f(self): ...


class HasY:
    y: int = 0


q_ok: Q = HasXY()
q_bad: Q = HasY()  # E: `HasY` is not assignable to variable `q_bad` with type `Q`


class N(NamedTuple):
    a: int
    b: str = ""


class M(N):
    pass


N(1)
N(1, "a", 3)  # E: Expected 2 positional arguments, got 3
reveal_type(N.__match_args__)  # E: revealed type: tuple[Literal['a'], Literal['b']]
# A subclass is a named tuple with the same elements.
reveal_type(M.__match_args__)  # E: revealed type: tuple[Literal['a'], Literal['b']]
reveal_type(M(1)._replace(a=2))  # E: revealed type: M


class T(TypedDict, total=False):
    k: int


t: T = {}


class Open(TypedDict):
    a: int


class Loose(TypedDict, total=False, closed=True):
    a: int


def dict_methods(o: Open, l: Loose) -> None:
    # Required keys of an open typed dict can be neither popped nor cleared.
    o.pop("a")  # E: Argument `Literal['a']` is not assignable to parameter `k` with type `Never`
    o.clear()  # E: Object of class `Open` has no attribute `clear`
    o.popitem()  # E: Object of class `Open` has no attribute `popitem`
    l.pop("a")
    l.clear()
    l.popitem()
    o.setdefault("a", 1)
    reveal_type(o.get("a"))  # E: revealed type: int
    reveal_type(Open.__required_keys__)  # E: revealed type: frozenset[str]
    reveal_type(Loose.__optional_keys__)  # E: revealed type: frozenset[str]


class Late(NamedTuple):
    a: int = 1
    b: str  # E: NamedTuple field 'b' without a default may not follow NamedTuple field with a default
    # E: Cannot override NamedTuple reserved attribute `_fields`
    # E: NamedTuple field '_fields' without a default may not follow NamedTuple field with a default
    # E: NamedTuple field name may not start with an underscore: `_fields`
    _fields: int
