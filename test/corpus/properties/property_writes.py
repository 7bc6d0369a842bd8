# A property setter takes the write as a call: the value must fit the setter's parameter, and
# the attribute keeps the getter's type afterwards.
from typing import reveal_type


class Box:
    @property
    def size(self) -> int:
        return 0

    @size.setter
    def size(self, value: int | str) -> None: ...

    def _get_label(self) -> str:
        return ""

    def _set_label(self, value: str) -> None: ...

    label = property(_get_label, _set_label)
    frozen = property(_get_label)


def writes(b: Box) -> None:
    b.size = "3"
    reveal_type(b.size)  # E: revealed type: int
    b.size = 2.5  # E: Argument `float` is not assignable to parameter `value` with type `int | str`
    b.label = "x"
    b.label = 1  # E: Argument `Literal[1]` is not assignable to parameter `value` with type `str`
    b.frozen = "x"  # E: Attribute `frozen` of class `Box` is a read-only property and cannot be set


class Sub(Box):
    pass


def inherited(s: Sub) -> None:
    s.size = 1
    reveal_type(s.label)  # E: revealed type: str
