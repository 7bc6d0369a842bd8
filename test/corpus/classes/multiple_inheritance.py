# A member that a class inherits from several bases, without declaring it itself, must have
# types that all those bases allow at once; a mutable one must fit what they allow together.
from typing import Any, TypedDict


class Named:
    label: int
    size: int
    tag: int

    @property
    def code(self) -> int:
        return 0

    def run(self) -> int:
        return 0


class Titled:
    label: str
    size: bool
    code: bool

    def run(self) -> int:
        return 1


class Both(Named, Titled):  # E: Field `label` has inconsistent types inherited from multiple base classes\n  Inherited types include:\n    `int` from `Named`\n    `str` from `Titled` # E: Field `size` is declared `int` in ancestor `Named`, which is not assignable to the type `bool` implied by multiple inheritance
    pass


class Redeclared(Named, Titled):
    # Declared by the class itself: the override checks judge it against each base.
    label: Any
    size: bool  # E: `Redeclared.size` overrides parent class `Named` in an inconsistent manner


class Single(Named):
    pass


class Shared:
    value: int


class Left(Shared):
    pass


class Right(Shared):
    pass


class Diamond(Left, Right):
    pass


class Required(TypedDict):
    key: int


class Optional(TypedDict, total=False):
    key: int


class Merged(Required, Optional):  # E: TypedDict field `key` in `Merged` cannot be made required; parent TypedDict `Optional` defines it as non-required
    pass


class Runs:
    def run(self) -> str:
        return ""


# Methods are never judged as mutable members, but ones that no value can satisfy at once are.
class Running(Named, Runs):  # E: Field `run` has inconsistent types inherited from multiple base classes\n  Inherited types include:\n    `() -> int` from `Named`\n    `() -> str` from `Runs`
    pass


class First:
    shared: int
    first_only: int
    late: bytes


class Middle:
    middle_only: str
    first_only: int


class Last:
    late: str
    shared: str


# Each name is judged among the bases that declare it, however far apart they sit.
class Apart(First, Middle, Last):  # E: Field `shared` has inconsistent types inherited from multiple base classes\n  Inherited types include:\n    `int` from `First`\n    `str` from `Last` # E: Field `late` has inconsistent types inherited from multiple base classes\n  Inherited types include:\n    `bytes` from `First`\n    `str` from `Last`
    pass
