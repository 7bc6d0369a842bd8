# Whether a read of an unknown name finds a `__getattr__` or `__getattribute__` hook is a fact
# of the receiver's class and of the kind of receiver: the same class answers differently as an
# instance (its own members) and as a class object (its metaclass's), a subclass may add a hook
# its base lacks (also from another module, or from a module in an import cycle), and what a
# found hook gives follows the receiver's type arguments. Each function reads the same classes
# in the opposite order of the one before it.
from typing import Generic, Self, TypeVar, reveal_type

from hooks.bases import Hooked, MetaHooked, Plain, Sliced
from hooks.cycle_a import Cyclic, CyclicBase

T = TypeVar("T")


class PlainChild(Plain):
    pass


class HookedInChild(Plain):
    def __getattr__(self, name: str) -> bytes:
        return b""


class OnlyGetattribute(Plain):
    def __getattribute__(self, name: str) -> float:
        return 0.0


class Box(Generic[T]):
    def __getattr__(self, name: str) -> T: ...


class Bare(Generic[T]):
    pass


def instance_then_class(m: MetaHooked) -> None:
    m.missing  # E: Object of class `MetaHooked` has no attribute `missing`
    reveal_type(MetaHooked.missing)  # E: revealed type: complex


def class_then_instance(m: MetaHooked) -> None:
    reveal_type(MetaHooked.other)  # E: revealed type: complex
    m.other  # E: Object of class `MetaHooked` has no attribute `other`


def instance_hook_not_on_class_object(h: Hooked) -> None:
    Hooked.missing  # E: Class `Hooked` has no class attribute `missing`
    reveal_type(h.missing)  # E: revealed type: int
    Hooked.other  # E: Class `Hooked` has no class attribute `other`


def base_then_subclasses(p: Plain, c: PlainChild, h: HookedInChild, g: OnlyGetattribute) -> None:
    p.missing  # E: Object of class `Plain` has no attribute `missing`
    c.missing  # E: Object of class `PlainChild` has no attribute `missing`
    reveal_type(h.missing)  # E: revealed type: bytes
    reveal_type(g.missing)  # E: revealed type: float
    p.other  # E: Object of class `Plain` has no attribute `other`


def subclasses_then_base(p: Plain, h: HookedInChild, g: OnlyGetattribute) -> None:
    reveal_type(g.again)  # E: revealed type: float
    reveal_type(h.again)  # E: revealed type: bytes
    p.again  # E: Object of class `Plain` has no attribute `again`


def type_arguments(a: Box[int], b: Box[str], n: Bare[int], m: Bare[str]) -> None:
    reveal_type(a.missing)  # E: revealed type: int
    reveal_type(b.missing)  # E: revealed type: str
    n.missing  # E: Object of class `Bare` has no attribute `missing`
    m.missing  # E: Object of class `Bare` has no attribute `missing`


def slots_answer_for_instances(s: Sliced) -> None:
    reveal_type(s.missing)  # E: revealed type: Unknown
    Sliced.missing  # E: Class `Sliced` has no class attribute `missing`


class Chained(Plain):
    def read(self) -> Self:
        self.missing  # E: Object of class `Chained` has no attribute `missing`
        return self


class ChainedHooked(HookedInChild):
    def read(self) -> Self:
        reveal_type(self.missing)  # E: revealed type: bytes
        return self


H = TypeVar("H", bound=HookedInChild)
P = TypeVar("P", bound=Plain)


def bounded(h: H, p: P) -> None:
    p.missing  # E: Object of class `Plain` has no attribute `missing`
    reveal_type(h.missing)  # E: revealed type: bytes


def across_the_cycle(b: CyclicBase, c: Cyclic) -> None:
    b.missing  # E: Object of class `CyclicBase` has no attribute `missing`
    reveal_type(c.missing)  # E: revealed type: str


# --- hooks/__init__.py
# --- hooks/bases.py
from typing import reveal_type


class Plain:
    known: int = 0


class Hooked:
    def __getattr__(self, name: str) -> int:
        return 0


class Meta(type):
    def __getattr__(cls, name: str) -> complex:
        return 0j


class MetaHooked(metaclass=Meta):
    pass


# A slot named like the hook makes a member of unknown type for instances and `self` alike,
# not for the class object.
class Sliced:
    __slots__ = ("__getattr__",)

    def read(self) -> None:
        reveal_type(self.missing)  # E: revealed type: Unknown


# --- hooks/cycle_a.py
from typing import reveal_type

from hooks import cycle_b


class CyclicBase:
    known: int = 0


class Cyclic(cycle_b.Hook):
    pass


def read_here(b: CyclicBase, c: "cycle_b.Hook") -> None:
    b.missing  # E: Object of class `CyclicBase` has no attribute `missing`
    reveal_type(c.missing)  # E: revealed type: str


# --- hooks/cycle_b.py
from typing import reveal_type

from hooks import cycle_a


class Hook(cycle_a.CyclicBase):
    def __getattr__(self, name: str) -> str:
        return ""


def read_there(b: cycle_a.CyclicBase, c: cycle_a.Cyclic) -> None:
    b.missing  # E: Object of class `CyclicBase` has no attribute `missing`
    reveal_type(c.missing)  # E: revealed type: str
